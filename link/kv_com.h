// The packet exchange: the com task, the request queue, the link-independent
// checks and counters, sequence numbering and the monosync helpers.
//
// A requester fills its own diag_req_type and packet, links it with
// q_link(&rec, &rec), calls p_com_send(self, sigs, &rec), waits on sigs, then
// calls err_chk(&rec); status 3 means the response at offset 6 of rx_buf is
// valid. The record and its buffers are the com task's until the signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kv_queue.h"
#include "core/vek.h"
#include "link/diag_req.h"

inline constexpr size_t kPktCodes = 70;  // per-code arrays cover codes 0..69
inline constexpr uint16_t kComPri = 500;
inline constexpr uint16_t kSigComQueued = 0x0002;
inline constexpr uint8_t kCodeSeqNums = 0x3C;
inline constexpr uint8_t kSeqBit = 0x80;

extern TCB_TYP com_task;
extern uint16_t com_stack[1000];
extern q_type tx_used;

extern uint16_t com_msgs_g;    // exchanges completed with a response
extern uint16_t com_errors_g;  // link errors, bad frames, bad checksums
extern uint16_t timeouts_g;    // exchanges without a response
extern uint16_t err_pkts;      // error responses 0x13, 0x14, 0x15
extern uint32_t msg_pkt_cnt[kPktCodes];
extern uint32_t err_pkt_cnt[kPktCodes];
extern uint32_t bad_pkt_cnt[kPktCodes];
extern uint8_t bad_diag_req[kReqMsgSize];
extern uint8_t bad_diag_rsp[kRspMsgSize];
extern uint8_t seq_on;
extern uint8_t seq_bit;
extern uint8_t mono_cs_bad;  // the last monosync response failed its checksum

// Zeroes the queue and counters and starts the com task, which initialises
// the link of kv_sio_mode and runs at once.
void com_init();
// Chooses the link driver for a mode of kv_sio_mode (any other value is
// SDLC); com_init does this with kv_sio_mode.
void com_select_link(uint16_t mode);
void com_func(uint32_t param);
uint16_t p_com_send(TCB_TYP* tcb, uint16_t sigs, diag_req_type* req);
// p_com_send from the calling task, then the wait on sigs, as one executive
// call: the caller waits at once instead of being preempted by the com task
// and switched back in only to wait.
void p_com_send_wait(diag_req_type* req, uint16_t sigs);
void err_chk(diag_req_type* req);
// Closes the link. Called once at shutdown.
void com_close();

uint16_t diag_checksum(const uint8_t* buf, size_t len);
void mono_mode(diag_req_type* req);
void remove_time_sync_byte(diag_req_type* req);

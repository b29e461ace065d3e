// The packet exchange: the com task, the request queue, the link-independent
// checks and counters, sequence numbering and the monosync helpers.
//
// A requester builds its packet at offset 6 of its own request buffer and
// calls com_exchange with its own record: that links and fills the record,
// calls p_com_send(self, sigs, &rec), waits on sigs and calls err_chk(&rec);
// status 3 means the response at offset 6 of rx_buf is valid for rx_len
// bytes. The record and its buffers are the com task's until the signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kv_queue.h"
#include "core/vek.h"
#include "link/diag_req.h"

inline constexpr size_t kPktCodes = 70;  // per-code arrays cover codes 0..69
inline constexpr uint16_t kComPri = 500;
inline constexpr uint16_t kSigComQueued = 0x0002;
inline constexpr uint8_t kSeqNumsCode = 0x3C;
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

// What one exchange gave its requester.
struct com_reply {
  uint16_t status;  // 3 received, 4 error, 5 time-out
  uint16_t rx_len;  // response packet bytes received; those past it are stale
};
// One exchange from the calling task on the requester's own record: tx_len
// packet bytes from offset 6 of tx_buf out, a response of about rx_max bytes
// expected into offset 6 of rx_buf. No time limit here: the com task always
// answers, with status 5 after its own time-out.
com_reply com_exchange(diag_req_type* rec, uint8_t* tx_buf, uint16_t tx_len, uint8_t* rx_buf,
                       uint16_t rx_max, uint16_t sigs = kSigReqDone);
// The test seam at the request queue: when set, com_exchange hands each
// record to it instead of queueing it, and it completes the record at once as
// the com task and the link would (status, rx_len, frame_bad, the bytes).
using com_serve_fn = void (*)(diag_req_type* rec);
extern com_serve_fn com_test_serve;
// When set, told of every exchange com_exchange completes, in the
// requester's task: the request packet, the response packet as far as it
// arrived (rx_len bytes) and the status after err_chk.
using com_watch_fn = void (*)(const uint8_t* request, uint16_t request_length,
                              const uint8_t* response, uint16_t response_length, uint16_t status);
extern com_watch_fn com_exchange_watch;
// Closes the link. Called once at shutdown.
void com_close();

uint16_t diag_checksum(const uint8_t* buf, size_t len);
void mono_mode(diag_req_type* req);
void remove_time_sync_byte(diag_req_type* req);

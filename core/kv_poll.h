// The main task's polling: one exchange with the handset for the status,
// message, Markov and time displays, and the per-screen step of the main loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/diag_req.h"

// A response as the polling code sees it: the packet bytes received, from the
// command byte on. n is 0 when the response does not count (no answer, an
// error, or a first byte other than the request's command code), so a field
// is usable exactly when it lies within the n bytes.
struct poll_rsp {
  const uint8_t* p = nullptr;
  size_t n = 0;

  bool counts() const { return n > 0; }
  bool has(size_t off, size_t size) const { return off + size <= n; }
  uint8_t u8(size_t off) const { return p[off]; }
  uint16_t u16(size_t off) const { return static_cast<uint16_t>(p[off] | p[off + 1] << 8); }
  uint32_t u32(size_t off) const {
    return uint32_t{p[off]} | uint32_t{p[off + 1]} << 8 | uint32_t{p[off + 2]} << 16 |
           uint32_t{p[off + 3]} << 24;
  }
};

// A request record with its own buffers: one per task that asks.
struct poll_slot {
  diag_req_type req;
  uint8_t tx[kReqMsgSize];
  uint8_t rx[kRspMsgSize];
};

// Sends the request packet (len bytes, command code first) from the calling
// task and waits for an answer of up to rsp_len bytes. The response buffer is cleared first, so no
// byte of an earlier response is ever taken for this one. The response stays
// valid until the slot's next request.
poll_rsp poll_request_on(poll_slot& slot, const uint8_t* pkt, uint16_t len, uint16_t rsp_len);
// The same on the main task's slot.
poll_rsp poll_request(const uint8_t* pkt, uint16_t len, uint16_t rsp_len);

// The exchange itself: queue the record, wait for the com task, check it; sets
// req->status. Tests replace it with a scripted handset. After a response the
// record's rx_max holds the packet bytes received when the link reports them.
using poll_exchange_fn = void (*)(diag_req_type* req);
extern poll_exchange_fn poll_exchange;
void poll_exchange_com(diag_req_type* req);

// True when the handset is the portable (model 1) and asleep: the displays
// then keep what they show when it does not answer.
bool poll_handset_asleep();

// The last log mask send after an edit or a timeout went through.
extern int could_set_logmask;

// One step of the polling work of the given screen.
void do_next_scrn_action(uint8_t screen);

// The main loop's steps 4-6: messages, time, the current screen's step.
void poll_screen_steps();
// Steps 8-10: the link and command error colours, the log mask again after a
// timeout; and the link counters and link status text the screens show.
void poll_error_steps();
// Start-up of the polling displays: the Markov fields, the key hooks of
// screens 3, 6/16 and 7, the link status text. Before the screen tables are
// first assembled.
void poll_init();

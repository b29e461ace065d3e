// The main task's polling: one exchange with the handset for the status,
// message, Markov and time displays, and the per-screen step of the main loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"
#include "link/diag_req.h"

// A response as the polling code sees it: the packet bytes received, from the
// command byte on. n is 0 when the response does not count (no answer, an
// error, or a first byte other than the request's command code), so a field
// is usable exactly when it lies within the n bytes.
struct poll_rsp {
  const uint8_t* p = nullptr;
  size_t n = 0;

  bool counts() const { return n > 0; }
  bool has(size_t off, size_t size) const { return view().has(off, size); }
  // The packet as far as it counts; the readers below give 0 past it.
  LeView view() const { return LeView(p, n); }
  uint8_t u8(size_t off) const { return view().u8(off).value_or(0); }
  uint16_t u16(size_t off) const { return view().u16(off).value_or(0); }
  uint32_t u32(size_t off) const { return view().u32(off).value_or(0); }
};

// A request record with its own buffers: one per task that asks.
struct poll_slot {
  diag_req_type req;
  uint8_t tx[kReqMsgSize];
  uint8_t rx[kRspMsgSize];
  // An answer unlike the last one of its kind has the fields repainted at
  // once. Off where no field shows the answer itself and whatever it changes
  // asks for its own repaint (the log fetch).
  bool repaint_on_change = true;
};

// Sends the request packet (len bytes, command code first) from the calling
// task and waits for an answer of up to rsp_len bytes. The response buffer is cleared first, so no
// byte of an earlier response is ever taken for this one. The response stays
// valid until the slot's next request.
poll_rsp poll_request_on(poll_slot& slot, const uint8_t* pkt, uint16_t len, uint16_t rsp_len);
// The same on the main task's slot.
poll_rsp poll_request(const uint8_t* pkt, uint16_t len, uint16_t rsp_len);

// True when the handset is the portable (model 1) and asleep: the displays
// then keep what they show when it does not answer.
bool poll_handset_asleep();

// The last log mask send after an edit or a timeout went through.
extern int could_set_logmask;

// One step of the polling work of the given screen.
void do_next_scrn_action(uint8_t screen);
// One step of the status screens' rotation: 0 status, 1 version, 2 phone
// state, 3 the log fetch (only while the handset's RF is on).
void status_step(int step);

// The main loop's polling: messages, time, the current screen's step.
void poll_screen_steps();
// The main loop's error upkeep: the link and command error colours, the log mask again after a
// timeout; and the link counters and link status text the screens show.
void poll_error_steps();
// Start-up of the polling displays: the Markov and message fields. Before
// the screen tables are first assembled.
void poll_init();

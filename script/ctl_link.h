// What the handset control, analog test, error log, DIP switch and parameter
// commands share around their exchanges: the reply of one exchange (status
// and the response bytes that may be read, so that no result is taken from
// past the response) and the ON/OFF texts. Requesters in the main task call
// com_exchange with the actions' record act_req; the keyboard task's requesters (the
// DIP switch screen, the parameter clear key) and the parameter screens'
// polling call com_exchange with a record of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"
#include "link/diag_req.h"
#include "link/kv_com.h"

using ctl_reply = com_reply;

// The response packet as far as it arrived.
inline LeView ctl_packet(const ctl_reply& reply, const uint8_t* response) {
  return LeView(response + kPktOffset, reply.rx_len);
}

// The request counts: status 3 and the response's first byte repeats code.
inline bool ctl_ok(const ctl_reply& reply, const uint8_t* response, uint8_t code) {
  return reply.status == kStatusReceived && ctl_packet(reply, response).u8(0) == code;
}

// ON / OFF texts, case-blind: 1 on, 0 off, -1 neither.
int ctl_on_off(const char* text);

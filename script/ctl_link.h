// The exchange shared by the handset control, analog test, error log, DIP
// switch and parameter commands: one request, one response, with the number
// of response bytes that may be read, so that no result is taken from past
// the response. Requesters in the main task use the action record of
// req_buff_send (record nullptr); the keyboard task's requesters (the DIP
// switch screen, the parameter clear key) and the parameter screens' polling
// bring their own record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/diag_req.h"
#include "nv/kv_qw.h"

struct ctl_reply {
  uint16_t status;  // 3 received, 4 error, 5 time-out
  uint16_t length;  // packet bytes of the response that may be read
};

using ctl_exchange_fn = ctl_reply (*)(diag_req_type* record, uint8_t* request, uint8_t* response,
                                      uint16_t request_length, uint16_t response_length);
// The exchange used; ctl_link_exchange by default, a fake in tests.
extern ctl_exchange_fn ctl_exchange;
// Through req_buff_send (record nullptr) or through the com task with the
// given record. The link does not report how many bytes arrived, so the
// length is the expected response length.
ctl_reply ctl_link_exchange(diag_req_type* record, uint8_t* request, uint8_t* response,
                            uint16_t request_length, uint16_t response_length);

// The request counts: status 3 and the response's first byte repeats code.
inline bool ctl_ok(const ctl_reply& reply, const uint8_t* response, uint8_t code) {
  return reply.status == kStatusReceived && reply.length >= 1 && response[kPktOffset] == code;
}

// Little-endian reads of packet bytes; a field not wholly inside the first
// length bytes reads as 0.
uint16_t ctl_u16(const uint8_t* packet, size_t length, size_t at);
uint32_t ctl_u32(const uint8_t* packet, size_t length, size_t at);
inline uint8_t ctl_u8(const uint8_t* packet, size_t length, size_t at) {
  return at < length ? packet[at] : 0;
}
inline void ctl_put16(uint8_t* packet, size_t at, uint16_t v) {
  packet[at] = static_cast<uint8_t>(v);
  packet[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void ctl_put32(uint8_t* packet, size_t at, uint32_t v) {
  ctl_put16(packet, at, static_cast<uint16_t>(v));
  ctl_put16(packet, at + 2, static_cast<uint16_t>(v >> 16));
}

// ON / OFF texts, case-blind: 1 on, 0 off, -1 neither.
int ctl_on_off(const char* text);

// A handset time stamp as the 17-character date and time text (and a
// terminator); returns 1. Until the time displays module is wired in, the
// default divides down to seconds and formats them with clk_fmt.
using ctl_time_format_fn = int (*)(const qword& time, char* text);
extern ctl_time_format_fn ctl_time_format;
int ctl_time_format_default(const qword& time, char* text);

// Test helpers of the handset control, analog test, error log, DIP switch
// and parameter commands: a scripted handset behind ctl_exchange that keeps
// every request it was sent and answers from a queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "core/settings.h"
#include "script/ctl_init.h"
#include "script/ctl_link.h"
#include "script/script_test_util.h"

namespace ctl_test {

using bytes = std::vector<uint8_t>;

struct answer {
  uint16_t status = 3;
  bytes packet;  // copied from offset 6 of the response buffer; its size is the length read
};

struct sent {
  bytes packet;  // the request_length bytes from offset 6
  uint16_t response_length;
  bool own_record;  // the requester brought its own record
};

inline std::deque<answer>& answers() {
  static std::deque<answer> a;
  return a;
}
inline std::vector<sent>& requests() {
  static std::vector<sent> r;
  return r;
}

// Without a queued answer the handset is silent: a time-out that leaves the
// response buffer as it was.
inline ctl_reply fake(diag_req_type* record, uint8_t* request, uint8_t* response,
                      uint16_t request_length, uint16_t response_length) {
  requests().push_back({bytes(request + kPktOffset, request + kPktOffset + request_length),
                        response_length, record != nullptr});
  if (answers().empty()) return {kStatusTimeout, response_length};
  answer a = answers().front();
  answers().pop_front();
  const size_t n = std::min<size_t>(a.packet.size(), response_length);
  memcpy(response + kPktOffset, a.packet.data(), n);
  return {a.status, static_cast<uint16_t>(n)};
}

inline void queue(bytes packet, uint16_t status = 3) {
  answers().push_back({status, std::move(packet)});
}

// A packet of size bytes starting with code, the rest zero.
inline bytes packet(uint8_t code, size_t size) {
  bytes p(size, 0);
  p[0] = code;
  return p;
}
inline void put16(bytes& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(bytes& p, size_t at, uint32_t v) {
  put16(p, at, static_cast<uint16_t>(v));
  put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}

// A fresh command language with these commands installed and the scripted
// handset behind them; model 0 (mobile).
inline void reset(uint16_t model = 0) {
  script_test::reset();
  ctl_init();
  ctl_exchange = fake;
  answers().clear();
  requests().clear();
  set_kv_model(model);
}

}  // namespace ctl_test

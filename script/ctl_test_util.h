// Test helpers of the handset control, analog test, error log, DIP switch
// and parameter commands: the tests' scripted handset, answering in turn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/settings.h"
#include "script/ctl_init.h"
#include "script/ctl_link.h"
#include "script/script_test_util.h"

namespace ctl_test {

using bytes = fake_handset::bytes;
using fake_handset::put16;
using fake_handset::put32;

// Every request the handset was sent since the last reset.
inline std::vector<fake_handset::sent>& requests() { return script_test::handset().requests; }

// The answer to the next request; without one the handset is silent: a
// time-out that leaves the response buffer as it was.
inline void queue(bytes packet, uint16_t status = 3) {
  script_test::handset().next(std::move(packet), status);
}

// A packet of size bytes starting with code, the rest zero.
inline bytes packet(uint8_t code, size_t size) {
  bytes p(size, 0);
  p[0] = code;
  return p;
}

// The requester brought its own record rather than the actions' one.
inline bool own_record(const fake_handset::sent& s) { return s.record != &act_req; }

// A fresh command language with these commands installed and the scripted
// handset behind them; model 0 (mobile).
inline void reset(uint16_t model = 0) {
  script_test::reset();
  ctl_init();
  set_kv_model(model);
}

// The names most of these tests use, for a using-directive.
namespace names {
using ctl_test::bytes;
using ctl_test::packet;
using ctl_test::queue;
using ctl_test::requests;
using script_test::run_line;
using script_test::texts;
using strings = std::vector<std::string>;
}  // namespace names

}  // namespace ctl_test

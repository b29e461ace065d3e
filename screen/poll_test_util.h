// The scripted handset of the polling displays' tests, and packet writers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/kv_poll.h"
#include "link/fake_handset.h"

namespace poll_test {

using bytes = fake_handset::bytes;
using handset = fake_handset::handset;
using fake_handset::put16;
using fake_handset::put32;

inline void put_text(bytes& b, size_t off, const char* s, size_t n) {
  if (b.size() < off + n) b.resize(off + n);
  for (size_t i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(s[i]);
}

}  // namespace poll_test

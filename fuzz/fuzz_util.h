// Helpers the harnesses share: a reader over the fuzzer's bytes and the
// marking of the part of a response buffer no byte arrived in.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// Takes the input apart front to back; past its end every read gives zeros.
struct input {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  // Up to max bytes, no more than remain.
  size_t take(uint8_t* out, size_t max) {
    const size_t k = std::min(max, n);
    if (k) std::memcpy(out, p, k);
    p += k;
    n -= k;
    return k;
  }
  std::string text(size_t max) {
    const size_t k = std::min(max, n);
    std::string s(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return s;
  }
  std::string rest() { return text(n); }
};

// Marks buf[from, size) unreadable: a read of a byte that did not arrive is
// then a fault ASan reports, not a silent use of an old byte.
inline void poison_tail(uint8_t* buf, size_t from, size_t size) {
  if (from < size) ASAN_POISON_MEMORY_REGION(buf + from, size - from);
}
inline void unpoison(uint8_t* buf, size_t size) { ASAN_UNPOISON_MEMORY_REGION(buf, size); }

// Fails the run loudly: a harness check that does not hold.
[[noreturn]] inline void fail(const char* what) {
  __builtin_trap();
  (void)what;
}
#define FUZZ_CHECK(cond)              \
  do {                                \
    if (!(cond)) ::fuzz::fail(#cond); \
  } while (0)

}  // namespace fuzz

/*
 * Checks fast_log against hand-worked values, then over all 65536 inputs against a floating-point
 * reference, including that it never falls where the ranges meet.
 */
#include "analyzer/kv_log2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FastLog, WorkedValues) {
  struct Case {
    uint16_t x, log;
  };
  // 1000 takes the middle range: 1000 / 16 = 62, whose table value 143 plus 96 gives 239.
  const Case cases[] = {{0, 0},           {1, 0},           {2, 24},        {10, 80},
                        {100, 160},       {255, 192},       {256, 96 + 96}, {1000, 239},
                        {4095, 192 + 96}, {4096, 96 + 193}, {65535, 385}};
  for (const Case& c : cases) EXPECT_EQ(fast_log(c.x), c.log) << c.x;
}

// Every input against floor(80 log10 i) computed in floating point.
TEST(FastLog, EveryInputFollowsTheTable) {
  // The 1e-9 keeps an exact result such as 160 for 100 from being floored to 159 by rounding
  // error.
  auto reference = [](unsigned i) -> uint16_t {
    return i < 2 ? 0 : static_cast<uint16_t>(std::floor(80.0 * std::log10(double(i)) + 1e-9));
  };
  // The counter is wider than 16 bits; a uint16_t would wrap and never reach 65536.
  for (unsigned x = 0; x < 65536; ++x) {
    uint16_t want = x < 256    ? reference(x)
                    : x < 4096 ? reference(x / 16) + 96
                               : reference(x / 256) + 193;
    ASSERT_EQ(fast_log(static_cast<uint16_t>(x)), want) << x;
  }
  // The scale never falls as the energy rises.
  for (unsigned x = 1; x < 65536; ++x) {
    ASSERT_GE(fast_log(static_cast<uint16_t>(x)), fast_log(static_cast<uint16_t>(x - 1))) << x;
  }
}

}  // namespace

#include "core/le_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A field that reaches past the bytes that arrived is absent, never read.
TEST(LeView, FieldsPastTheEndAreAbsent) {
  const uint8_t b[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x11};
  LeView v(b, 9);
  EXPECT_EQ(v.u16(0), 0x1234);
  EXPECT_EQ(v.u32(0), 0x56781234u);
  EXPECT_EQ(v.u64(0), 0xDEF09ABC56781234ull);
  EXPECT_EQ(v.u8(8), 0x11);
  EXPECT_FALSE(v.u8(9));
  EXPECT_FALSE(v.u16(8));
  EXPECT_FALSE(v.u32(6));
  EXPECT_FALSE(v.u64(2));
  EXPECT_FALSE(v.u16(SIZE_MAX));  // no wrap-around of off + n
  EXPECT_FALSE(LeView(nullptr, 5).u8(0));
}

// A run of 16-bit values is checked once, whole: every value in order, or
// none at all.
TEST(LeView, RunsOfValuesAreWholeOrAbsent) {
  const uint8_t b[] = {0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0x02, 0x01, 0x07};
  const LeView v(b, sizeof b);
  auto run = [&](LeView view, size_t off, size_t n) {
    std::vector<uint16_t> got;
    const bool ok = view.each_u16(off, n, [&](uint16_t x) { got.push_back(x); });
    if (!ok) {
      EXPECT_TRUE(got.empty()) << "no value of a run that did not arrive";
    }
    return ok ? got : std::vector<uint16_t>{0xDEAD};
  };
  using values = std::vector<uint16_t>;
  EXPECT_EQ(run(v, 0, 0), values{});
  EXPECT_EQ(run(v, 0, 5), (values{0x0001, 0x1234, 0xFFFF, 0x8000, 0x0102}));
  EXPECT_EQ(run(v, 1, 5), (values{0x3400, 0xFF12, 0x00FF, 0x0280, 0x0701}));
  EXPECT_EQ(run(v, 6, 2), (values{0x8000, 0x0102}));
  EXPECT_EQ(run(v, 2, 5), values{0xDEAD});  // the last value's second byte did not arrive
  EXPECT_EQ(run(v, 12, 0), values{0xDEAD});
  EXPECT_EQ(run(v, 0, SIZE_MAX / 2 + 1), values{0xDEAD});  // no wrap-around of 2n
  EXPECT_EQ(run(LeView(nullptr, 8), 0, 1), values{0xDEAD});
}

TEST(LeView, SubViewsStayInside) {
  const uint8_t b[] = {1, 2, 3, 4};
  EXPECT_EQ(LeView(b, 4).sub(2).size(), 2u);
  EXPECT_EQ(LeView(b, 4).sub(5).size(), 0u);
  EXPECT_EQ(LeView(b, 4).sub(1, 10).size(), 3u);
  EXPECT_EQ(LeView(b, 4).sub(1, 2).u16(0), 0x0302);
  EXPECT_FALSE(LeView(b, 4).sub(1, 2).u8(2));
}

TEST(LeView, WritersAreLowByteFirst) {
  uint8_t b[8] = {};
  le_put64(b, 0x0807060504030201ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], i + 1);
  le_put16(b, 0xBEEF);
  EXPECT_EQ(LeView(b, 8).u16(0), 0xBEEF);
}

}  // namespace

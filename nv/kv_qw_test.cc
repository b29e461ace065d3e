#include "nv/kv_qw.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMax = ~uint64_t{0};

TEST(Qword, LayoutIsPacketOrder) {
  const uint8_t packet[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  qword q = qw_from_bytes(packet);
  EXPECT_EQ(qw_lo(q), 0x04030201u);
  EXPECT_EQ(qw_hi(q), 0x08070605u);
  qw_set(q, 0xA1A2A3A4, 0xB1B2B3B4);
  uint8_t out[8];
  qw_to_bytes(q, out);
  const uint8_t want[8] = {0xB4, 0xB3, 0xB2, 0xB1, 0xA4, 0xA3, 0xA2, 0xA1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(Qword, CarryAndBorrowRunThroughAllWords) {
  qword q = qw_make(0x0000FFFFFFFFFFFFull);
  qw_inc(q, 1);
  EXPECT_EQ(qw_value(q), 0x0001000000000000ull);
  qw_dec(q, 1);
  EXPECT_EQ(qw_value(q), 0x0000FFFFFFFFFFFFull);
  q = qw_make(kMax);
  qw_inc(q, 2);
  EXPECT_EQ(qw_value(q), 1u);
  qw_dec(q, 3);
  EXPECT_EQ(qw_value(q), kMax - 1);
}

TEST(Qword, ArithmeticTable) {
  struct Case {
    uint64_t a, b;
    uint32_t m;
    uint16_t d;
  };
  const Case cases[] = {
      {0, 0, 0, 1},
      {kMax, 1, 0xFFFFFFFF, 1600},
      {0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 4194304, 32768},
      {1ull << 63, 1, 2, 65535},
      {0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFF, 7},
  };
  for (const Case& c : cases) {
    qword a = qw_make(c.a);
    qword b = qw_make(c.b);
    qword r;
    qw_add(r, a, b);
    EXPECT_EQ(qw_value(r), c.a + c.b);
    qw_sub(r, a, b);
    EXPECT_EQ(qw_value(r), c.a - c.b);
    qw_mul(r, a, c.m);
    EXPECT_EQ(qw_value(r), c.a * c.m);
    EXPECT_EQ(qw_div(r, a, c.d), c.a % c.d);
    EXPECT_EQ(qw_value(r), c.a / c.d);
    EXPECT_EQ(qw_cmp(a, b), c.a > c.b ? 1 : (c.a < c.b ? -1 : 0));
  }
}

TEST(Qword, DestinationMayBeAnOperand) {
  qword q = qw_make(1000);
  qw_add(q, q, q);
  EXPECT_EQ(qw_value(q), 2000u);
  qw_mul(q, q, 3);
  EXPECT_EQ(qw_value(q), 6000u);
  EXPECT_EQ(qw_div(q, q, 7), 6000 % 7);
  EXPECT_EQ(qw_value(q), 6000u / 7);
  qw_sub(q, q, q);
  EXPECT_EQ(qw_value(q), 0u);
  qw_equ(q, q);
  EXPECT_EQ(qw_value(q), 0u);
}

TEST(Qword, DivisionOfMaxBy1600) {
  qword q = qw_make(kMax);
  EXPECT_EQ(qw_div(q, q, 1600), 1215);
  EXPECT_EQ(qw_value(q), 11529215046068469ull);
}

TEST(Qword, CompareIsUnsigned) {
  EXPECT_EQ(qw_cmp(qw_make(1ull << 63), qw_make(1)), 1);
  EXPECT_EQ(qw_cmp(qw_make(1), qw_make(1ull << 63)), -1);
  EXPECT_EQ(qw_cmp(qw_make(1ull << 32), qw_make(0xFFFFFFFF)), 1);
  EXPECT_EQ(qw_cmp(qw_make(kMax), qw_make(kMax)), 0);
}

TEST(Qword, StampToSecondsAndFrames) {
  // 80 ms frames to a stamp and back to seconds, as the status and log code do.
  qword stamp;
  qw_mul(stamp, qw_make(12345), 4194304);
  qw_div(stamp, stamp, 32768);
  uint16_t rem = qw_div(stamp, stamp, 1600);
  EXPECT_EQ(qw_value(stamp), 12345u * 80 / 1000);
  EXPECT_EQ(rem / 160, (12345u * 80 % 1000) / 100);  // tenths of a second
}

}  // namespace

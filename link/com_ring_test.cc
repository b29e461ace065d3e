/*
 * Checks the ring operations and the receive rule on local rings, then the rate fallbacks, then
 * the handset port's own ring through its handlers. In the table tests, feed pushes bytes through
 * com_rx_byte, counts the signals and drains what is left. The tests that drive the port share its
 * global ring, receive mode and tcb_ptr_g, so they set these at their start.
 */
#include "link/com_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/async.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"
#include "link/ser_com.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RxOutcome {
  int signals;
  Bytes held;
};

// Draining waits until the last input byte, so a completed frame still counts in the ring when
// later bytes arrive.
template <uint16_t N>
RxOutcome feed(com_rx_ring<N>& r, const Bytes& in, com_rx_rule rule) {
  RxOutcome o{0, {}};
  for (uint8_t b : in) o.signals += com_rx_byte(r, b, rule) ? 1 : 0;
  while (r.cnt != 0) o.held.push_back(static_cast<uint8_t>(com_ring_get(r)));
  return o;
}

TEST(ComRing, HandsetFrameEndRule) {
  constexpr com_rx_rule kFlag{0x7E, true};
  struct Case {
    const char* what;
    Bytes in;
    int signals;
    Bytes held;
  };
  // The count at the flag decides: after 0x01, 0x02 it is 2, so the flag resets the ring, while
  // three bytes signal. In the last case the frame is still held at the second flag, so that flag
  // signals too.
  const Case cases[] = {
      {"two flags", {0x7E, 0x7E}, 0, {}},
      {"one byte between flags", {0x7E, 0x01, 0x7E}, 0, {}},
      {"two bytes between flags", {0x7E, 0x01, 0x02, 0x7E}, 0, {}},
      {"three bytes and a flag", {0x01, 0x02, 0x03, 0x7E}, 1, {0x01, 0x02, 0x03}},
      {"noise, then a frame", {0x05, 0x7E, 0x01, 0x02, 0x03, 0x7E}, 1, {0x01, 0x02, 0x03}},
      {"flag storm", Bytes(50, 0x7E), 0, {}},
      {"bytes without a flag", {0x01, 0x02, 0x03, 0x04}, 0, {0x01, 0x02, 0x03, 0x04}},
      {"frame, then more flags", {0x01, 0x02, 0x03, 0x7E, 0x7E}, 2, {0x01, 0x02, 0x03}},
  };
  for (const Case& c : cases) {
    com_rx_ring<kPcComRxSize> r;
    const RxOutcome o = feed(r, c.in, kFlag);
    EXPECT_EQ(o.signals, c.signals) << c.what;
    EXPECT_EQ(o.held, c.held) << c.what;
  }
}

TEST(ComRing, PositionEndByteHasNoNoiseRule) {
  struct Case {
    uint8_t end;
    Bytes in;
    int signals;
    Bytes held;
  };
  // Without the noise rule the count is not looked at, so a lone '<' (0x3C) signals with nothing
  // held.
  const Case cases[] = {
      {0x3C, {'>', 'R', 'P', 'V', '<'}, 1, {'>', 'R', 'P', 'V'}},
      {0x3C, {'<'}, 1, {}},
      {0x0A, {'A', '\r', '\n'}, 1, {'A', '\r'}},
      {0x0A, {'A', '<'}, 0, {'A', '<'}},
  };
  for (const Case& c : cases) {
    com_rx_ring<kSerComRxSize> r;
    const RxOutcome o = feed(r, c.in, com_rx_rule{c.end, false});
    EXPECT_EQ(o.signals, c.signals);
    EXPECT_EQ(o.held, c.held);
  }
}

TEST(ComRing, FullRingDropsAndCountsUntilSaturated) {
  com_rx_ring<kPcComRxSize> r;
  constexpr com_rx_rule kFlag{0x7E, true};
  // The modulo keeps the fill within 0 to 0x7D; a 0x7E would be taken as the flag and not stored,
  // leaving the ring short of full.
  for (int i = 0; i < kPcComRxSize; ++i) com_rx_byte(r, static_cast<uint8_t>(i % 0x7E), kFlag);
  EXPECT_EQ(r.cnt, kPcComRxSize);
  EXPECT_EQ(r.overflow, 0);
  com_rx_byte(r, 0x55, kFlag);  // the 1501st
  EXPECT_EQ(r.cnt, kPcComRxSize);
  EXPECT_EQ(r.overflow, 1);
  // One below the cap: the first drop reaches 0xFFFF and the second must leave it there, not wrap
  // to 0.
  r.overflow = 0xFFFE;
  com_rx_byte(r, 0x55, kFlag);
  com_rx_byte(r, 0x55, kFlag);
  EXPECT_EQ(r.overflow, 0xFFFF);
  EXPECT_EQ(com_ring_get(r), 0);  // the oldest byte survived; the dropped ones did not
  // A flag still completes the (over-long) frame and leaves the bytes to the reader.
  EXPECT_TRUE(com_rx_byte(r, 0x7E, kFlag));
}

TEST(ComRing, WrapsAroundAndReportsEmpty) {
  com_tx_ring<kPcComTxSize> t;
  // Each round brings both indices back to 0; adding the round number makes a byte left from the
  // round before differ from the one expected.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kPcComTxSize; ++i)
      ASSERT_TRUE(com_ring_put(t, static_cast<uint8_t>(i + round)));
    EXPECT_FALSE(com_ring_put(t, 0xAA)) << "the 401st byte must not be stored";
    EXPECT_EQ(t.cnt, kPcComTxSize);
    for (int i = 0; i < kPcComTxSize; ++i)
      ASSERT_EQ(com_ring_get(t), static_cast<uint8_t>(i + round));
    EXPECT_EQ(com_ring_get(t), 0xFFFF);
  }
  com_ring_put(t, 1);
  com_ring_put(t, 2);
  uint8_t out[8];
  EXPECT_EQ(com_ring_read(t, out, 1), 1u);
  EXPECT_EQ(com_ring_read(t, out, 8), 1u);
  EXPECT_EQ(out[0], 2);
}

TEST(ComRing, RatesAndFallbacks) {
  struct Case {
    uint32_t asked, handset, position;
  };
  const Case cases[] = {
      {57600, 57600, 4800},   {38400, 38400, 4800}, {19200, 19200, 19200}, {9600, 9600, 9600},
      {4800, 4800, 4800},     {50, 50, 50},         {20, 1200, 4800},      {60000, 1200, 4800},
      {115200, 115200, 4800}, {49, 1200, 4800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc_com_rate(c.asked), c.handset) << c.asked;
    EXPECT_EQ(ser_com_rate(c.asked), c.position) << c.asked;
  }
  EXPECT_EQ(115200 / pc_com_rate(57600), 2u);  // the divisor
}

TEST(ComRing, HandsetPortRingsThroughItsHandlers) {
  tcb_ptr_g = nullptr;  // no com task: nobody to signal
  pc_com_set_rx_mode(pc_com_rx_mode::flag);
  pc_com_rx_flush();
  pc_com_tx_flush();
  // The first flag meets an empty ring and the second a single byte, so neither completes a frame;
  // only 0x0A, 0x0B, 0x0C remain.
  const Bytes in{0x7E, 0x01, 0x7E, 0x0A, 0x0B, 0x0C, 0x7E};
  pc_com_rx_int(in.data(), in.size());
  uint16_t count = 0;
  const uint8_t* next = pc_com_rxchk(&count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(*next, 0x0A);
  EXPECT_EQ(pc_com_getch(), 0x0A);
  pc_com_rx_flush();
  EXPECT_EQ(pc_com_getch(), 0xFFFF);
  // Monosync hunt: nothing before the sync character is kept, the sync itself
  // neither.
  pc_com_set_rx_mode(pc_com_rx_mode::sync_hunt);
  // 0x7E and 0x00 come before the 0x1D sync and are lost; the closing 0x7E is kept, as data after
  // the sync.
  const Bytes mono{0x7E, 0x00, 0x1D, 0x00, 0x06, 0x7E};
  pc_com_rx_int(mono.data(), mono.size());
  uint8_t got[8];
  EXPECT_EQ(pc_com_read(got, sizeof got), 3u);
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x00, 0x06, 0x7E}));
  pc_com_set_rx_mode(pc_com_rx_mode::flag);
}

}  // namespace

namespace {

TEST(ComRing, RandomLineNoiseNeverOverrunsTheRingOrTheBuffer) {
  tcb_ptr_g = nullptr;
  pc_com_set_rx_mode(pc_com_rx_mode::flag);
  pc_com_rx_flush();
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The fixed seed repeats the same noise on every run; bits 16 to 23 are taken because the
    // lowest bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // An exact-size response area with guard bytes after it, as in rsp_msg.
  uint8_t rsp[kAsyncRxMax + 64];
  size_t frames = 0;
  for (int chunk = 0; chunk < 4000; ++chunk) {
    uint8_t in[64];
    const size_t n = 1 + next() % sizeof in;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t r = next();
      in[i] = r < 16 ? 0x7E : r < 32 ? 0x7D : next();  // flags and escapes are frequent
    }
    pc_com_rx_int(in, n);
    ASSERT_LE(a_rx_info.cnt, kPcComRxSize);
    // About 40 in 256 chunks are followed by a read, some 625 of 4000, so the ring is read at
    // varying depths and the floor of 100 is passed with room.
    if (next() < 40) {
      std::fill(std::begin(rsp), std::end(rsp), 0xA5);
      const size_t len = async_rx(rsp).len;
      ASSERT_LE(len, kAsyncRxMax);
      for (size_t i = kAsyncRxMax; i < sizeof rsp; ++i) ASSERT_EQ(rsp[i], 0xA5);
      ASSERT_EQ(a_rx_info.cnt, 0);
      ++frames;
    }
  }
  EXPECT_GT(frames, 100u);
}

}  // namespace

#include "link/async.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes& pkt) {
  Bytes out(2 * pkt.size() + 5);
  out.resize(async_frame_encode(pkt.data(), pkt.size(), out.data(), out.size()));
  return out;
}

// Unframes a wire frame (closing flag included, as the port would strip it).
async_unframe_result decode(const Bytes& wire, Bytes* pkt, size_t cap = kAsyncRxMax) {
  pkt->assign(cap, 0);
  size_t n = wire.size();
  if (n > 0 && wire.back() == kAsyncFlag) --n;
  const async_unframe_result r = async_unframe(wire.data(), n, pkt->data(), cap);
  pkt->resize(r.len);
  return r;
}

// Check values from RFC 1662 and the frame examples of docs/link_framing.md.
TEST(AsyncFraming, EncodesKnownFrames) {
  struct Case {
    Bytes pkt;
    Bytes wire;
  };
  const Case cases[] = {
      {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x63, 0x25, 0x9E, 0x7E}},
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'},
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90, 0x7E}},
      {{}, {0x00, 0x00, 0x7E}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.pkt), c.wire) << "packet of " << c.pkt.size() << " bytes";
  }
}

TEST(AsyncFraming, EscapesFlagAndEscapeBytes) {
  const Bytes wire = encode({0x7E, 0x7D, 0x5E});
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{0x7D, 0x5E, 0x7D, 0x5D, 0x5E}));
}

TEST(AsyncFraming, EscapesCheckBytesEqualToFlagOrEscape) {
  // Search one-byte packets whose check contains 0x7D or 0x7E and make sure
  // every such check byte is escaped and the frame round-trips.
  int escaped_checks = 0;
  for (int b = 0; b < 256; ++b) {
    const Bytes pkt{static_cast<uint8_t>(b)};
    const uint16_t fcs = static_cast<uint16_t>(~fcs16(kFcsInit, pkt.data(), 1));
    const uint8_t lo = fcs & 0xFF, hi = fcs >> 8;
    const Bytes wire = encode(pkt);
    for (size_t i = 0; i + 1 < wire.size(); ++i) EXPECT_NE(wire[i], kAsyncFlag) << b;
    if (lo == 0x7D || lo == 0x7E || hi == 0x7D || hi == 0x7E) ++escaped_checks;
    Bytes back;
    ASSERT_TRUE(decode(wire, &back).good) << b;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], b);
    EXPECT_EQ(back[1], lo);
    EXPECT_EQ(back[2], hi);
  }
  EXPECT_GT(escaped_checks, 0);
}

TEST(AsyncFraming, GoodFrameLeavesGoodResidue) {
  Bytes pkt;
  for (int i = 0; i < 300; ++i) pkt.push_back(static_cast<uint8_t>(i * 7));
  const Bytes wire = encode(pkt);
  Bytes back;
  const async_unframe_result r = decode(wire, &back);
  EXPECT_TRUE(r.good);
  EXPECT_EQ(fcs16(kFcsInit, back.data(), back.size()), kFcsGood);
  EXPECT_EQ(Bytes(back.begin(), back.end() - 2), pkt);
}

TEST(AsyncFraming, AnyFlippedBitFailsTheCheck) {
  const Bytes pkt{0x0C, 0x01, 0x7E, 0x7D, 0x55, 0xAA};
  const Bytes wire = encode(pkt);
  for (size_t i = 0; i + 1 < wire.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = wire;
      bad[i] ^= static_cast<uint8_t>(1 << bit);
      if (bad[i] == kAsyncFlag) continue;  // would end the frame early at the port
      Bytes back;
      EXPECT_FALSE(decode(bad, &back).good) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(AsyncFraming, DamagedFramesFailWithoutOverrun) {
  const Bytes one = encode({0x00, 0x01, 0x02});
  const Bytes two = encode({0x0C, 0x10});
  struct Case {
    const char* what;
    Bytes raw;  // as the port hands it over: without the closing flag
  };
  Bytes lone_escape(one.begin(), one.end() - 1);
  lone_escape.push_back(kAsyncEsc);
  Bytes back_to_back(one.begin(), one.end() - 1);  // the port drops the middle flag too
  back_to_back.insert(back_to_back.end(), two.begin(), two.end() - 1);
  const Case cases[] = {
      {"lone escape before the flag", lone_escape},
      {"two frames read as one", back_to_back},
      {"only an escape", {kAsyncEsc}},
      {"garbage", {0x11, 0x22, 0x33, 0x44}},
      {"escapes only", Bytes(40, kAsyncEsc)},
  };
  for (const Case& c : cases) {
    uint8_t out[kAsyncRxMax + 16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    const async_unframe_result r = async_unframe(c.raw.data(), c.raw.size(), out, kAsyncRxMax);
    EXPECT_FALSE(r.good) << c.what;
    EXPECT_LE(r.len, c.raw.size()) << c.what;
    for (size_t i = kAsyncRxMax; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
}

TEST(AsyncFraming, LongFrameIsCutAt943Bytes) {
  Bytes pkt(1200, 0x7E);  // 2400 raw bytes: more than the port's ring and the scratch array
  const Bytes wire = encode(pkt);
  Bytes back;
  const async_unframe_result r = decode(wire, &back, kAsyncRxMax);
  EXPECT_EQ(r.len, kAsyncRxMax);
  EXPECT_FALSE(r.good);
  EXPECT_EQ(back, Bytes(kAsyncRxMax, 0x7E));
}

TEST(AsyncFraming, EncodeRefusesTooSmallBuffer) {
  const Bytes pkt(10, 0x7E);
  uint8_t out[24];  // needs 2 * 10 + 3 at least
  EXPECT_EQ(async_frame_encode(pkt.data(), pkt.size(), out, 20), 0u);
  EXPECT_NE(async_frame_encode(pkt.data(), pkt.size(), out, sizeof out), 0u);
}

TEST(AsyncFraming, CheckByte) {
  uint8_t out = 0;
  EXPECT_EQ(check_byte(&out, 0x7E), 1);
  EXPECT_EQ(out, 0x5E);
  EXPECT_EQ(check_byte(&out, 0x7D), 1);
  EXPECT_EQ(out, 0x5D);
  EXPECT_EQ(check_byte(&out, 0x5E), 0);
  EXPECT_EQ(out, 0x5E);
}

}  // namespace

// The link-independent pieces of the exchange: monosync header, checksum,
// time-sync removal, the address search and the reception times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/le_bytes.h"
#include "link/async.h"
#include "link/kv_cmd.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DiagChecksum, OnesComplementSumOfBigEndianWords) {
  struct Case {
    Bytes in;
    uint16_t sum;
  };
  const Case cases[] = {
      {{0x61, 0x62, 0x63}, 0xC462},       {{0x0C}, 0x0C00}, {{}, 0x0000},
      {{0xFF, 0xFF, 0x00, 0x01}, 0x0001},  // 0xFFFF + 1 carries back into bit 0
      {{0x80, 0x00, 0x80, 0x00}, 0x0001},
  };
  for (const Case& c : cases) EXPECT_EQ(diag_checksum(c.in.data(), c.in.size()), c.sum);
}

TEST(MonoMode, BuildsTheHeaderInFrontOfThePacket) {
  uint8_t tx[kReqMsgSize] = {};
  diag_req_type req;
  req.tx_buf = tx;
  req.tx_len = 1;
  tx[6] = 0x0C;
  mono_mode(&req);
  EXPECT_EQ(req.tx_len, 7);
  EXPECT_EQ(Bytes(tx, tx + 7), (Bytes{0x1D, 0x00, 0x06, 0x02, 0x00, 0x0C, 0x0C}));
}

TEST(MonoMode, LeavesAnOverlongPacketAlone) {
  uint8_t tx[kReqMsgSize] = {};
  diag_req_type req;
  req.tx_buf = tx;
  req.tx_len = kReqPktMax + 1;
  mono_mode(&req);
  EXPECT_EQ(req.tx_len, kReqPktMax + 1);
  EXPECT_EQ(tx[0], 0);
}

TEST(TimeSync, RemovesEvery126thFrameByteOfLongResponses) {
  struct Case {
    uint16_t n;  // the header's length field
    bool compacted;
  };
  // n + n / 125 > 125 decides: 124 + 0 is not, 125 + 1 is.
  const Case cases[] = {{100, false}, {124, false}, {125, true}, {400, true}};
  for (const Case& c : cases) {
    uint8_t rx[kRspMsgSize];
    for (size_t i = 0; i < kRspMsgSize; ++i)
      rx[i] = static_cast<uint8_t>(i % 126 == 0 && i ? 0xEE : i & 0x7F);
    rx[1] = static_cast<uint8_t>(c.n >> 8);
    rx[2] = static_cast<uint8_t>(c.n & 0xFF);
    const Bytes before(rx, rx + kRspMsgSize);
    diag_req_type req;
    req.rx_buf = rx;
    remove_time_sync_byte(&req);
    if (!c.compacted) {
      EXPECT_EQ(Bytes(rx, rx + kRspMsgSize), before) << c.n;
      continue;
    }
    EXPECT_EQ(Bytes(rx, rx + 126), Bytes(before.begin(), before.begin() + 126)) << c.n;
    EXPECT_EQ(rx[126], 127 & 0x7F);  // frame byte 127 moved forward over 126
    EXPECT_EQ(rx[250], 251 & 0x7F);  // frame byte 251
    EXPECT_EQ(rx[251], 253 & 0x7F);  // byte 252 was inserted too
    for (size_t i = 3; i < 700; ++i) ASSERT_NE(rx[i], 0xEE) << c.n << " at " << i;
  }
}

TEST(SdlcAddress, SearchSequence) {
  uint8_t a = 255;
  Bytes seen;
  for (int i = 0; i < 257; ++i) {
    a = sdlc_next_addr(a);
    seen.push_back(a);
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[254], 254);
  EXPECT_EQ(seen[255], 1);  // after 254 comes 1, never 255 or 0 again
  EXPECT_EQ(seen[256], 2);
}

TEST(MonoTiming, ReceptionTicks) {
  struct Case {
    uint16_t n, min, ticks;
  };
  const Case cases[] = {{100, 23, 11}, {10, 23, 6}, {23, 23, 6}, {959, 23, 71}, {5, 17, 6}};
  for (const Case& c : cases) EXPECT_EQ(mono_rx_ticks(c.n, c.min), c.ticks) << c.n;
  EXPECT_EQ(mono_rx_size(100), 106);
  EXPECT_EQ(mono_rx_size(959), 959);
}

TEST(ErrChk, BadFrameBelongsToItsOwnExchange) {
  // The com task served another exchange (a good frame) before this
  // requester got to err_chk: the bad frame is still this record's.
  com_select_link(2);
  uint8_t tx[kReqMsgSize] = {};
  uint8_t rx[kRspMsgSize] = {};
  tx[kPktOffset] = rx[kPktOffset] = 0x0C;
  diag_req_type req;
  req.tx_buf = tx;
  req.rx_buf = rx;
  req.status = kStatusReceived;
  req.frame_bad = 1;
  const uint16_t errors = com_errors_g;
  err_chk(&req);
  EXPECT_EQ(req.status, kStatusError);
  EXPECT_EQ(com_errors_g, errors + 1);
  req.status = kStatusReceived;
  req.frame_bad = 0;  // the next exchange's bad frame is not this one's
  err_chk(&req);
  EXPECT_EQ(req.status, kStatusReceived);
}

// err_chk reads only the bytes that arrived: an answer of none is no
// rejection, whatever code an earlier answer left in the buffer (its
// requester finds it too short).
TEST(ErrChk, JudgesOnlyWhatArrived) {
  struct Case {
    const char* what;
    uint16_t mode;  // kv_sio_mode
    Bytes pkt;      // what arrived
    uint16_t status, err_pkts, com_errors, bad_13;
  };
  const Case cases[] = {
      {"a rejection", 1, {0x13, 0x0C}, kStatusError, 1, 0, 1},
      {"an answer", 1, {0x0C, 0x01}, kStatusReceived, 0, 0, 0},
      {"a monosync header and nothing after it", 1, {}, kStatusReceived, 0, 0, 0},
      {"an asynchronous frame of no bytes", 2, {}, kStatusReceived, 0, 0, 0},
  };
  for (const Case& c : cases) {
    com_select_link(c.mode);
    uint8_t tx[kReqMsgSize] = {};
    uint8_t rx[kRspMsgSize] = {};
    tx[kPktOffset] = 0x0C;
    rx[kPktOffset] = 0x13;  // left by an earlier rejection
    std::copy(c.pkt.begin(), c.pkt.end(), rx + kPktOffset);
    const size_t n = c.pkt.size() + 5;  // the monosync header's length field
    rx[1] = static_cast<uint8_t>(n >> 8);
    rx[2] = static_cast<uint8_t>(n & 0xFF);
    le_put16(rx + 4, diag_checksum(c.pkt.data(), c.pkt.size()));
    diag_req_type req;
    req.tx_buf = tx;
    req.rx_buf = rx;
    req.rx_len = static_cast<uint16_t>(c.pkt.size());
    req.status = kStatusReceived;
    req.frame_bad = 0;
    const uint16_t errs0 = err_pkts, com0 = com_errors_g;
    const uint32_t bad0 = bad_pkt_cnt[0x13];
    err_chk(&req);
    EXPECT_EQ(req.status, c.status) << c.what;
    EXPECT_EQ(err_pkts - errs0, c.err_pkts) << c.what;
    EXPECT_EQ(com_errors_g - com0, c.com_errors) << c.what;
    EXPECT_EQ(bad_pkt_cnt[0x13] - bad0, c.bad_13) << c.what;
  }
  com_select_link(2);
}

TEST(CommandTable, InCodeOrderAndErrorKinds) {
  for (size_t i = 1; i < std::size(kCmdCodes); ++i)
    EXPECT_LT(kCmdCodes[i - 1].code, kCmdCodes[i].code);
  for (uint8_t c : {0x13, 0x14, 0x15}) EXPECT_TRUE(cmd_is_rejected_error(c));
  for (uint8_t c : {0x16, 0x17, 0x18, 0x42, 0x00, 0x3C, 0x99})
    EXPECT_FALSE(cmd_is_rejected_error(c));
  EXPECT_EQ(cmd_find(0x01), nullptr);
  EXPECT_STREQ(cmd_find(0x44)->what, "change to data mode");
}

}  // namespace

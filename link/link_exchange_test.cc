// Exchanges end to end over the asynchronous link: requester tasks, the com
// task, the handset port on a pty or TCP, and a scripted peer, on the
// virtual clock.
#include <gtest/gtest.h>

#include "link/test_exchange.h"

namespace {

using test_exchange::Bytes;
using test_exchange::g_req;
using test_peer::frame;

class AsyncExchange : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.plug());
    start(2, peer.path());
  }
  // The peer answers the next request with resp; returns the request.
  Bytes answer(const Bytes& resp) {
    Bytes req;
    EXPECT_TRUE(peer.read_frame(&req));
    peer.send_frame(resp);
    return req;
  }
  test_peer::PtyPeer peer;
};

TEST_F(AsyncExchange, ThreeRequestsGoInQueueOrderAndWakeTheirOwnTasks) {
  EXPECT_STREQ(kv_sio_status_txt, "Async 38.4K baud");
  // Requester 0 is on the wire; 1 and then 2 queue behind it (2 is the more
  // urgent task of the two, but queued later).
  go(0, {0x00});
  go(1, {0x0C});
  go(2, {0x1D, 0x7E});
  EXPECT_EQ(g_req[1].done + g_req[2].done, 0);
  const Bytes first = answer({0x00, 0xAA});
  ASSERT_TRUE(done(0));
  const Bytes second = answer({0x0C, 0xBB, 0x7D});
  ASSERT_TRUE(done(1));
  const Bytes third = answer({0x1D, 0xCC});
  ASSERT_TRUE(done(2));
  EXPECT_EQ(first, Bytes{0x00});
  EXPECT_EQ(second, Bytes{0x0C});
  EXPECT_EQ(third, (Bytes{0x1D, 0x7E}));
  EXPECT_EQ(g_req[0].woke, kSigReqDone);
  EXPECT_EQ(g_req[1].woke, kSigAnalyzerDone);
  EXPECT_EQ(g_req[2].woke, kSigReqDone);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_req[i].status, kStatusReceived) << i;
  EXPECT_EQ(response(1, 3), (Bytes{0x0C, 0xBB, 0x7D}));
  // Each record tells how much of its response arrived (bytes past that are stale).
  EXPECT_EQ(g_req[0].rec.rx_len, 2);
  EXPECT_EQ(g_req[1].rec.rx_len, 3);
  EXPECT_EQ(com_msgs_g, 3);
  EXPECT_EQ(msg_pkt_cnt[0x0C], 1u);
}

TEST_F(AsyncExchange, SilentPeerTimesOutAfter900Ticks) {
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  vek_test_ticks(kAsyncTimeoutTicks - 1);
  EXPECT_EQ(g_req[0].done, 0);
  EXPECT_EQ(g_req[0].rec.status, kStatusSending);
  vek_test_ticks(1);
  ASSERT_EQ(g_req[0].done, 1);
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
  EXPECT_EQ(timeouts_g, 1);
  EXPECT_EQ(err_pkt_cnt[0], 1u);  // the stale code in the response buffer
  // The link works on.
  go(0, {0x0C});
  answer({0x0C, 0x01});
  ASSERT_TRUE(done(0, 2));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
}

TEST_F(AsyncExchange, ResponseCodesAndDamage) {
  struct Case {
    const char* what;
    Bytes wire;  // what the peer answers, raw
    uint16_t status;
    uint16_t err_pkts, com_errors;
  };
  const Case cases[] = {
      {"matching response", frame({0x0C, 1, 2}), kStatusReceived, 0, 0},
      {"command not recognised", frame({0x13, 0x0C, 9}), kStatusError, 1, 0},
      {"bad parameters", frame({0x14, 0x0C}), kStatusError, 1, 0},
      {"invalid length", frame({0x15, 0x0C}), kStatusError, 1, 0},
      {"not in the proper mode passes", frame({0x18, 0x0C}), kStatusReceived, 0, 0},
      {"SPC refusal passes", frame({0x42}), kStatusReceived, 0, 0},
      {"short response", frame({0x0C}), kStatusReceived, 0, 0},
      {"bad check", {0x0C, 0x01, 0x02, 0x03, 0x7E}, kStatusError, 0, 1},
      {"lone escape before the flag", {0x0C, 0x01, 0x02, 0x7D, 0x7E}, kStatusError, 0, 1},
      {"garbage, flag storm, then a frame",
       [] {
         Bytes b{0x01, 0x7E, 0x7E, 0x7E, 0x02, 0x7E};
         const Bytes f = frame({0x0C, 5});
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }(),
       kStatusReceived, 0, 0},
      {"two frames back to back",
       [] {
         Bytes b = frame({0x0C, 1});
         const Bytes f = frame({0x0C, 2});
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }(),
       kStatusError, 0, 1},
      {"frame past 943 bytes", frame(Bytes(1000, 0x0C)), kStatusError, 0, 1},
      {"frame past the ring", frame(Bytes(1700, 0x0C)), kStatusError, 0, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const uint16_t errs0 = err_pkts, com0 = com_errors_g;
    go(0, {0x0C});
    Bytes req;
    ASSERT_TRUE(peer.read_frame(&req)) << c.what;
    peer.send(c.wire);
    ASSERT_TRUE(done(0, ++n)) << c.what;
    EXPECT_EQ(g_req[0].status, c.status) << c.what;
    EXPECT_EQ(err_pkts - errs0, c.err_pkts) << c.what;
    EXPECT_EQ(com_errors_g - com0, c.com_errors) << c.what;
  }
  EXPECT_EQ(bad_pkt_cnt[0x13], 1u);
  EXPECT_EQ(bad_pkt_cnt[0x14], 1u);
  EXPECT_GT(a_rx_info.overflow, 0);
}

TEST_F(AsyncExchange, ErrorResponseCopiesBothBuffers) {
  go(0, {0x26, 0x01, 0x02});
  answer({0x13, 0x26, 0x01, 0x02});
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusError);
  EXPECT_EQ(err_pkts, 1);
  EXPECT_EQ(bad_pkt_cnt[0x13], 1u);
  EXPECT_EQ(0, std::memcmp(bad_diag_req, g_req[0].tx, kReqMsgSize));
  EXPECT_EQ(0, std::memcmp(bad_diag_rsp, g_req[0].rx, kRspMsgSize));
  EXPECT_EQ(bad_diag_rsp[kPktOffset], 0x13);
}

TEST_F(AsyncExchange, RejectedServiceCodeIsNotKeptInTheClear) {
  go(0, {0x41, '1', '2', '3', '4', '5', '6'});
  answer({0x14, 0x41, '1', '2', '3', '4', '5', '6'});
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusError);
  EXPECT_EQ(bad_diag_req[kPktOffset], 0x41);
  EXPECT_EQ(bad_diag_rsp[kPktOffset], 0x14);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(bad_diag_req[kPktOffset + i], '*') << i;
    EXPECT_EQ(bad_diag_rsp[kPktOffset + i], '*') << i;
  }
}

TEST_F(AsyncExchange, LateResponseIsNotTakenForTheNextOne) {
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_EQ(g_req[0].status, kStatusTimeout);
  peer.send_frame({0x0C, 0xDE, 0xAD});  // arrives after the timeout
  pump_until([] { return false; }, 50);
  go(0, {0x00});
  answer({0x00, 0x42});
  ASSERT_TRUE(done(0, 2));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 2), (Bytes{0x00, 0x42}));
}

TEST_F(AsyncExchange, EchoingPeerNeitherHangsNorBreaksTheLink) {
  go(0, {0x0C, 0x7E});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send_frame(req);  // our own frame back
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 2), (Bytes{0x0C, 0x7E}));
  go(0, {0x00});
  answer({0x00, 1});
  ASSERT_TRUE(done(0, 2));
  EXPECT_EQ(response(0, 2), (Bytes{0x00, 1}));
}

TEST_F(AsyncExchange, SequenceNumbersAlternateAndRetryTimeouts) {
  go(0, {0x3C});
  answer({0x3C});
  ASSERT_TRUE(done(0));
  ASSERT_EQ(seq_on, 1);
  // Set, clear, set: and the request buffer keeps the code as built.
  const uint8_t expect[] = {0x8C, 0x0C, 0x8C};
  for (int i = 0; i < 3; ++i) {
    go(0, {0x0C});
    const Bytes req = answer({static_cast<uint8_t>(expect[i])});
    ASSERT_TRUE(done(0, 2 + i));
    EXPECT_EQ(req[0], expect[i]) << i;
    EXPECT_EQ(g_req[0].tx[kPktOffset], 0x0C);
  }
  // A timeout is sent again with the same bit until the handset answers; the
  // requester sees only the answer.
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  EXPECT_EQ(req[0], 0x0C);
  vek_test_ticks(kAsyncTimeoutTicks);
  EXPECT_EQ(g_req[0].done, 4);
  const Bytes again = answer({0x0C});
  EXPECT_EQ(again, req);
  ASSERT_TRUE(done(0, 5));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(timeouts_g, 0);  // a retried attempt is not a finished exchange
  // Five responses; the two that echoed bit 7 (0x8C) are in no per-code count.
  EXPECT_EQ(com_msgs_g, 5);
  EXPECT_EQ(msg_pkt_cnt[0x3C] + msg_pkt_cnt[0x0C], 3u);
}

TEST_F(AsyncExchange, OnlyAGoodFrameTurnsSequenceNumbersOn) {
  // A damaged answer that starts with 0x3C is a bad frame: the link keeps
  // its mode, and the next request goes out without bit 7.
  go(0, {0x3C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send({0x3C, 0x01, 0x02, 0x7E});  // a wrong check
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusError);
  EXPECT_EQ(seq_on, 0);
  go(0, {0x0C});
  EXPECT_EQ(answer({0x0C}), Bytes{0x0C});
  ASSERT_TRUE(done(0, 2));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
}

TEST_F(AsyncExchange, DeviceUnpluggedAndPluggedBackDuringARun) {
  const uint32_t opens = serial_open_count(serial_unit::handset);
  go(0, {0x00});
  answer({0x00, 1});
  ASSERT_TRUE(done(0));
  // Unplugged while the next request waits for its answer.
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.unplug();
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) == serial_state::waiting; }));
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_EQ(g_req[0].done, 2);
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
  // While away: the retry fails and exchanges time out.
  serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::waiting);
  go(0, {0x0C});
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_EQ(g_req[0].done, 3);
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
  // Back: the next retry opens it and the link works again.
  ASSERT_TRUE(peer.plug());
  serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens + 1);
  go(0, {0x00});
  answer({0x00, 2});
  ASSERT_TRUE(done(0, 4));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 2), (Bytes{0x00, 2}));
  EXPECT_EQ(timeouts_g, 2);
}

class TcpExchange : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override { start(2, peer.setting()); }
  bool connect() {
    if (!peer.accept_one(2000)) return false;
    return pump_until([] { return serial_get_state(serial_unit::handset) == serial_state::open; });
  }
  test_peer::TcpPeer peer;
};

TEST_F(TcpExchange, ExchangesAndReconnectsAfterAReset) {
  ASSERT_TRUE(connect());
  for (uint8_t i = 0; i < 3; ++i) {
    go(0, {0x0C, i});
    Bytes req;
    ASSERT_TRUE(peer.read_frame(&req));
    EXPECT_EQ(req, (Bytes{0x0C, i}));
    peer.send_frame({0x0C, i, 0x7E});
    ASSERT_TRUE(done(0, i + 1));
    EXPECT_EQ(g_req[0].status, kStatusReceived);
  }
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.reset();
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_EQ(g_req[0].done, 4);
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
  serial_test_retry(serial_unit::handset);
  ASSERT_TRUE(connect());
  go(0, {0x00});
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send_frame({0x00, 9});
  ASSERT_TRUE(done(0, 5));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
}

}  // namespace

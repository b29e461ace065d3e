// The SDLC, monosync and KVC drivers end to end over their card-emulation
// framing on a pty, with a scripted peer, on the virtual clock.
#include <gtest/gtest.h>

#include "link/test_exchange.h"

namespace {

using test_exchange::Bytes;
using test_exchange::g_req;
using test_exchange::mono_frame;
using test_peer::frame;

class CardExchange : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.plug()); }
  test_peer::PtyPeer peer;
};

TEST_F(CardExchange, SdlcSearchesTheAddressUntilAnswered) {
  start(0, peer.path());
  EXPECT_STREQ(kv_sio_status_txt, "SDLC 57.6K - Multidrop");
  // The handset answers only at address 3.
  for (uint8_t addr = 0; addr <= 3; ++addr) {
    go(0, {0x0C});
    Bytes req;
    ASSERT_TRUE(peer.read_frame(&req));
    EXPECT_EQ(req, (Bytes{addr, 0x0C}));
    if (addr < 3) {
      vek_test_ticks(kSdlcTimeoutTicks - 1);
      EXPECT_EQ(g_req[0].done, addr);
      vek_test_ticks(1);
      EXPECT_EQ(g_req[0].status, kStatusTimeout);
    } else {
      peer.send_frame({0x0C, 0x55});
      ASSERT_TRUE(done(0, 4));
      EXPECT_EQ(g_req[0].status, kStatusReceived);
    }
  }
  EXPECT_EQ(hdlc_addr_search_status, 0);
  go(0, {0x00});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  EXPECT_EQ(req, (Bytes{3, 0x00}));
  peer.send({0x00, 0x01, 0x02, 0x7E});  // a bad CRC is a link error
  ASSERT_TRUE(done(0, 5));
  EXPECT_EQ(g_req[0].status, kStatusError);
  EXPECT_EQ(com_errors_g, 1);
  EXPECT_EQ(timeouts_g, 3);
}

TEST_F(CardExchange, SdlcWithoutMultidropSendsNoAddress) {
  start(0, peer.path());
  multi_ok = 0;
  hdlc_addr_search_status = 0;
  go(0, {0x0C, 0x7D});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  EXPECT_EQ(req, (Bytes{0x0C, 0x7D}));
  peer.send_frame({0x0C, 9});
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
}

class MonoExchange : public CardExchange {
 protected:
  // Sends the request, answers with wire and counts the ticks until done.
  int ticks_to_answer(const Bytes& pkt, uint16_t rx_max, const Bytes& wire) {
    g_req[0].rx_max = rx_max;
    const int before = g_req[0].done;
    go(0, pkt);
    Bytes req;
    EXPECT_TRUE(peer.read_n(pkt.size() + 6, &req, 3000));
    peer.send(Bytes{0x33, 0x7E});  // line noise before the sync character
    peer.send(wire);
    // Every byte after the sync character is in the receive ring before the
    // clock moves, however slow the machine.
    const size_t stored = wire.size() - 1;
    EXPECT_TRUE(pump_until([stored] {
      IntLock lock;
      return a_rx_info.cnt >= stored;
    }));
    for (int t = 1; t < 400; ++t) {
      vek_test_ticks(1);
      if (g_req[0].done > before) return t;
    }
    return -1;
  }
};

TEST_F(MonoExchange, HeaderOnTheWireAndTheReceptionTime) {
  start(1, peer.path());
  EXPECT_STREQ(kv_sio_status_txt, "Monosync 38.4k Baud");
  g_req[0].rx_max = 10;
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_n(7, &req, 3000));
  EXPECT_EQ(req, (Bytes{0x1D, 0x00, 0x06, 0x02, 0x00, 0x0C, 0x0C}));
  peer.send(mono_frame({0x0C, 1, 2, 3}));
  pump_until([] { return false; }, 30);
  vek_test_ticks(5);  // 10 + 6 bytes, at least 23: 4 ms, 4 / 3 + 5 = 6 ticks
  EXPECT_EQ(g_req[0].done, 0);
  vek_test_ticks(1);
  ASSERT_EQ(g_req[0].done, 1);
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 4), (Bytes{0x0C, 1, 2, 3}));
}

TEST_F(MonoExchange, ChecksumsTimeSyncBytesAndLogLengths) {
  start(1, peer.path());
  // A bad checksum is a link error.
  EXPECT_EQ(ticks_to_answer({0x0C}, 10, mono_frame({0x0C, 1}, false)), 6);
  EXPECT_EQ(g_req[0].status, kStatusError);
  EXPECT_EQ(com_errors_g, 1);
  // A long response carries time-sync bytes; they are removed and the sum holds.
  Bytes big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 3 + 1);
  big[0] = 0x26;
  EXPECT_EQ(ticks_to_answer({0x26}, 400, mono_frame(big)), 406 * 208 / 1000 / 3 + 5);
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, big.size()), big);
  // A log response: 6 ticks, then the time its own length field gives.
  Bytes log(40, 0x11);
  log[0] = 0x10;
  log[2] = 40;
  log[3] = 0;
  EXPECT_EQ(ticks_to_answer({0x10}, 900, mono_frame(log)), 6 + (40 * 208 / 1000 / 3 + 5));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, log.size()), log);
  // A length past what the receiver stores (rx_max 900: 907 bytes) waits no
  // longer than those take.
  log[2] = 0xFF;
  log[3] = 0xFF;
  EXPECT_EQ(ticks_to_answer({0x10}, 900, mono_frame(log)), 6 + (907 * 208 / 1000 / 3 + 5));
  // A response too short to hold its length waits the least; the length left
  // in the buffer by the last response is not taken for it.
  log[2] = 250;
  log[3] = 0;
  ticks_to_answer({0x10}, 900, mono_frame(log));
  EXPECT_EQ(ticks_to_answer({0x10}, 900, mono_frame({0x10})), 6 + (17 * 208 / 1000 / 3 + 5));
}

TEST_F(MonoExchange, NoSyncCharacterTimesOut) {
  start(1, peer.path());
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_n(7, &req, 3000));
  peer.send({0x7E, 0x00, 0x55});
  pump_until([] { return false; }, 30);
  vek_test_ticks(kMonoTimeoutTicks - 1);
  EXPECT_EQ(g_req[0].done, 0);
  vek_test_ticks(1);
  ASSERT_EQ(g_req[0].done, 1);
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
}

// Over TCP a frame's bytes come in pieces whenever the network delivers
// them, not at the line's pace: the response is the frame its header
// announces, however late its tail, until the link's time-out.
class MonoOverTcp : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override {
    start(1, peer.setting());
    ASSERT_TRUE(peer.accept_one(2000));
    ASSERT_TRUE(
        pump_until([] { return serial_get_state(serial_unit::handset) == serial_state::open; }));
  }
  test_peer::TcpPeer peer;
};

TEST_F(MonoOverTcp, ResponseTailThatComesLate) {
  Bytes screen(107);  // a GET_SCREEN response
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(0x41 + i % 26);
  screen[0] = 34;
  const Bytes wire = mono_frame(screen);
  struct Case {
    const char* what;
    size_t first;   // bytes sent at once
    int gap_ticks;  // then this long before the rest (-1: never)
    uint16_t status;
  };
  const Case cases[] = {
      {"in one piece", wire.size(), 0, kStatusReceived},
      {"tail after the reception time", 60, 20, kStatusReceived},
      {"only the header in time", 6, 40, kStatusReceived},
      {"tail half a second late", 30, 150, kStatusReceived},
      {"tail never comes", 60, -1, kStatusError},
  };
  for (const Case& c : cases) {
    const int before = g_req[0].done;
    g_req[0].rx_max = 107;
    std::memset(g_req[0].rx, 0, sizeof g_req[0].rx);
    go(0, {34});
    Bytes req;
    ASSERT_TRUE(peer.read_n(7, &req, 3000)) << c.what;
    peer.send(Bytes(wire.begin(), wire.begin() + static_cast<long>(c.first)));
    pump_until([] { return false; }, 30);
    if (c.gap_ticks >= 0) {
      vek_test_ticks(static_cast<uint32_t>(c.gap_ticks));
      peer.send(Bytes(wire.begin() + static_cast<long>(c.first), wire.end()));
      pump_until([] { return false; }, 30);
    }
    int ticks = 0;
    while (g_req[0].done == before && ticks < 2 * kMonoTimeoutTicks) {
      vek_test_ticks(1);
      ++ticks;
    }
    ASSERT_EQ(g_req[0].done, before + 1) << c.what;
    EXPECT_EQ(g_req[0].status, c.status) << c.what;
    if (c.status == kStatusReceived) {
      EXPECT_EQ(response(0, screen.size()), screen) << c.what;
    }
  }
}

TEST_F(CardExchange, KvcStationByteChannelAndSettling) {
  start(3, peer.path());
  EXPECT_EQ(kvc_channel(), 8);
  tx_hdlc_addr_g = 6;  // station 2, channel 8: the one selected
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  EXPECT_EQ(req, (Bytes{0x08, 0x0C}));
  peer.send_frame({0x0C, 1, 2});
  ASSERT_TRUE(done(0));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(g_req[0].rec.rx_max, 3);
  tx_hdlc_addr_g = 9;  // station 1 (byte 0x04), channel 16: settle first
  go(0, {0x00});
  EXPECT_TRUE(peer.quiet(20));
  vek_test_ticks(kKvcSettleTicks - 1);
  EXPECT_TRUE(peer.quiet(20));
  vek_test_ticks(1);
  ASSERT_TRUE(peer.read_frame(&req));
  EXPECT_EQ(req, (Bytes{0x04, 0x00}));
  EXPECT_EQ(kvc_channel(), 16);
  vek_test_ticks(kKvcTimeoutTicks);
  ASSERT_TRUE(done(0, 2));
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
}

}  // namespace

// A frame that completes just as a link driver readies its receiver for the
// next answer, on every link: the interrupt that brings it was held off while
// the driver had interrupts disabled and is taken the moment they are enabled
// again, on the virtual clock.
#include <gtest/gtest.h>

#include <ostream>

#include "link/test_exchange.h"

namespace {

using test_exchange::Bytes;
using test_exchange::g_req;
using test_exchange::mono_frame;
using test_peer::frame;

// The frame, delivered at interrupt level at the first moment a task enables
// interrupts after the receive ring was emptied: the driver's arming for the
// request. Bytes of an older answer left in the ring mark the moment before.
Bytes g_frame;
bool g_delivered = false;

void frame_after_the_ring_is_emptied() {
  vek_int_prolog();
  if (a_rx_info.cnt == 0) {
    vek_test_on_ints_enabled(nullptr);
    g_delivered = true;
    pc_com_rx_int(g_frame.data(), g_frame.size());
  }
  vek_int_epilog();
}

struct Link {
  const char* name;
  uint16_t mode;
  bool mono;
};
void PrintTo(const Link& l, std::ostream* os) { *os << l.name; }

class FrameAtArming : public test_exchange::ExchangeTest,
                      public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.plug()); }
  void TearDown() override {
    vek_test_on_ints_enabled(nullptr);
    ExchangeTest::TearDown();
  }
  Bytes wire(const Bytes& pkt) const { return GetParam().mono ? mono_frame(pkt) : frame(pkt); }
  bool read_request(size_t pkt_size) {
    Bytes req;
    return GetParam().mono ? peer.read_n(pkt_size + 6, &req, 3000) : peer.read_frame(&req);
  }
  // Plays interrupt level until the receive ring holds n bytes.
  bool ring_holds(size_t n) {
    return pump_until([n] {
      IntLock lock;
      return a_rx_info.cnt == n;
    });
  }
  // Moves the clock until exchange n of requester 0 ended, at most a link
  // time-out and a half.
  bool ended(int n) {
    for (int t = 0; g_req[0].done < n && t < 1500; ++t) vek_test_ticks(1);
    return g_req[0].done >= n;
  }
  test_peer::PtyPeer peer;
};

TEST_P(FrameAtArming, IsTheAnswerAndTheLateAnswerIsDropped) {
  start(GetParam().mode, peer.path());
  tx_hdlc_addr_g = 6;  // the KVC's channel 8, the one selected: no settling
  // The tail of an older answer lies in the ring (on monosync after its sync).
  const Bytes old_tail = GetParam().mono ? Bytes{0x1D, 0x55, 0x66} : Bytes{0x55, 0x66};
  vek_test_irq([&old_tail] { pc_com_rx_int(old_tail.data(), old_tail.size()); });

  // A whole frame completes as the driver empties the ring and clears its
  // signals. Had the two been separate steps with interrupts enabled between
  // them, the frame would keep its bytes and lose its signal: the handset's
  // answer would be appended to it, or never noticed, and the exchange fail
  // or time out. As one step, the frame is there once the receiver is ready,
  // and the link cannot tell it from an answer: it is this exchange's.
  g_frame = wire({0x0C, 0xEE});
  g_delivered = false;
  vek_test_on_ints_enabled(frame_after_the_ring_is_emptied);
  go(0, {0x0C});
  ASSERT_TRUE(g_delivered);
  ASSERT_TRUE(read_request(1));
  ASSERT_TRUE(ended(1));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 2), (Bytes{0x0C, 0xEE}));

  // The handset's own answer now comes after its exchange; it lies in the
  // ring (whole after a monosync sync: the hunt ended with the frame) until
  // the next exchange drops it, and that one gets its own answer.
  const Bytes late = wire({0x0C, 0x01});
  peer.send(late);
  ASSERT_TRUE(ring_holds(GetParam().mono ? late.size() : late.size() - 1));
  go(0, {0x0C});
  ASSERT_TRUE(read_request(1));
  const Bytes next = wire({0x0C, 0x02});
  peer.send(next);
  ASSERT_TRUE(pump_until([&next] {
    IntLock lock;
    return g_req[0].done == 2 || a_rx_info.cnt == next.size() - 1;
  }));
  ASSERT_TRUE(ended(2));
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 2), (Bytes{0x0C, 0x02}));
}

INSTANTIATE_TEST_SUITE_P(EveryLink, FrameAtArming,
                         ::testing::Values(Link{"Async", 2, false}, Link{"Sdlc", 0, false},
                                           Link{"Monosync", 1, true}, Link{"Kvc", 3, false}),
                         [](const ::testing::TestParamInfo<Link>& i) { return i.param.name; });

}  // namespace

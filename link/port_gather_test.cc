// The handset port lets an expected answer gather in the device and reads it
// in one go: on a pty at 9600 bit/s (about a millisecond a byte), through the
// com task on the virtual clock. Whatever the answer does, every byte arrives
// once and in order, and the port goes back to reading as bytes come.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/mono_clock.h"

#include "link/test_exchange.h"

namespace {

using test_exchange::Bytes;
using test_exchange::g_req;
using test_peer::frame;

constexpr uint64_t kByteNs9600 = 10 * 1000000000ull / 9600;

Bytes packet(uint8_t code, size_t n, uint8_t fill) {
  Bytes p(n, fill);
  if (n != 0) p[0] = code;
  return p;
}

class PortGather : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.plug());
    start(2, peer.path(), 0);  // asynchronous, 9600 bit/s
  }
  // Exchanges of a 20-byte answer whose first bytes come after their line
  // time (paced: enough of them in a row) or one at once: the port then waits
  // for the next answers from the send on, or from their first bytes (unless
  // a loaded machine read the quick answer late: either way every byte must
  // arrive).
  void prime(bool paced) {
    for (uint8_t i = 0; i < (paced ? kPcComPacedRun : 1); ++i) {
      g_req[0].rx_expect = 20;
      g_req[0].rx_size_at = -1;
      go(0, {0x0C});
      Bytes req;
      ASSERT_TRUE(peer.read_frame(&req));
      const Bytes wire = frame(packet(0x0C, 20, 0x01));
      const long first = paced ? 2 : static_cast<long>(wire.size());
      // Paced: the request's 4 bytes and the first 2 of the answer had time.
      if (paced) pump_until([] { return false; }, 7);
      peer.send(Bytes(wire.begin(), wire.begin() + first));
      if (paced) pump_until([] { return false; }, 3);
      peer.send(Bytes(wire.begin() + first, wire.end()));
      ASSERT_TRUE(done(0, ++exchanges));
      ASSERT_EQ(g_req[0].status, kStatusReceived);
    }
  }
  test_peer::PtyPeer peer;
  int exchanges = 0;
};

TEST_F(PortGather, ExpectedAnswersArriveWholeWhateverTheyDo) {
  struct Case {
    const char* what;
    uint16_t expect;  // exact packet length told, or 0
    int8_t size_at;
    Bytes answer;
    size_t split;     // the peer sends the frame's first split raw bytes, then
    int pause_ms;     // waits this long (the port gathering meanwhile),
    uint16_t status;  // and the rest; the exchange ends with this status
  };
  Bytes logged = {0x10, 0x01, 27, 0x00};  // says 27 packet bytes follow
  for (int i = 0; i < 27; ++i) logged.push_back(static_cast<uint8_t>(i));
  Bytes escaped = packet(0x0C, 20, 0x7E);
  escaped[5] = 0x7D;
  const Case cases[] = {
      {"whole at once", 20, -1, packet(0x0C, 20, 0x55), 0, 0, kStatusReceived},
      {"in two pieces", 20, -1, packet(0x0C, 20, 0x55), 3, 8, kStatusReceived},
      {"escapes make it longer", 20, -1, escaped, 6, 5, kStatusReceived},
      {"shorter than told", 20, -1, packet(0x0C, 12, 0x44), 3, 3, kStatusReceived},
      {"a rejection", 20, -1, {0x13, 0x0C}, 3, 3, kStatusError},
      {"longer than told", 8, -1, packet(0x0C, 40, 0x66), 4, 3, kStatusReceived},
      {"its own length", 0, 2, logged, 4, 6, kStatusReceived},
      {"a length no answer has", 0, 2, {0x10, 0x00, 0xFF, 0xFF, 1, 2, 3}, 4, 3, kStatusReceived},
      // Nothing comes while the port waits for the answer it was told of.
      {"a late handset", 20, -1, packet(0x0C, 20, 0x33), 0, 60, kStatusReceived},
  };
  for (const bool paced : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(paced ? "waited for from the send" : "from the first bytes");
      prime(paced);
      g_req[0].rx_expect = c.expect;
      g_req[0].rx_size_at = c.size_at;
      go(0, {c.answer[0] == 0x13 ? uint8_t{0x0C} : c.answer[0]});
      Bytes req;
      ASSERT_TRUE(peer.read_frame(&req));
      const Bytes wire = frame(c.answer);
      peer.send(Bytes(wire.begin(), wire.begin() + static_cast<long>(c.split)));
      pump_until([] { return false; }, c.pause_ms);
      peer.send(Bytes(wire.begin() + static_cast<long>(c.split), wire.end()));
      ASSERT_TRUE(done(0, ++exchanges));
      EXPECT_EQ(g_req[0].status, c.status);
      ASSERT_EQ(g_req[0].rec.rx_len, c.answer.size());
      EXPECT_EQ(response(0, c.answer.size()), c.answer);
      EXPECT_FALSE(serial_rx_gathering(serial_unit::handset));
    }
  }
}

TEST_F(PortGather, AnAnswerOfAKnownLengthIsReadOnceAtItsLineTime) {
  prime(true);
  g_req[0].rx_expect = 20;
  const auto t0 = std::chrono::steady_clock::now();
  go(0, {0x0C});
  // From the request on the port waits for the answer instead of reading.
  EXPECT_TRUE(serial_rx_gathering(serial_unit::handset));
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send_frame(packet(0x0C, 20, 0x21));
  ASSERT_TRUE(done(0, ++exchanges));
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // The request's 4 bytes and the answer's 23 on the line: the frame that the
  // peer wrote at once is read when it could have arrived, not before.
  EXPECT_GE(static_cast<uint64_t>(ns), (4 + 23) * kByteNs9600);
  EXPECT_EQ(g_req[0].status, kStatusReceived);
  EXPECT_EQ(response(0, 20), packet(0x0C, 20, 0x21));
  EXPECT_FALSE(serial_rx_gathering(serial_unit::handset));
  // Without a length the answer is read as it comes.
  g_req[0].rx_expect = 0;
  go(0, {0x0C});
  EXPECT_FALSE(serial_rx_gathering(serial_unit::handset));
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send_frame({0x0C, 0x01});
  ASSERT_TRUE(done(0, ++exchanges));
  EXPECT_EQ(response(0, 2), (Bytes{0x0C, 0x01}));
}

TEST_F(PortGather, AHangUpWhileGatheringIsTakenAtOnce) {
  g_req[0].rx_expect = 900;  // almost a second on the line
  go(0, {0x0C});
  Bytes req;
  ASSERT_TRUE(peer.read_frame(&req));
  peer.send(Bytes{0x0C, 1, 2, 3});
  ASSERT_TRUE(pump_until([] { return serial_rx_gathering(serial_unit::handset); }, 2000));
  const auto t0 = std::chrono::steady_clock::now();
  peer.unplug();
  ASSERT_TRUE(pump_until(
      [] { return serial_get_state(serial_unit::handset) != serial_state::open; }, 3000));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_LT(ms, 900 * 10 * 1000 / 9600 / 2);  // not at the end of the wait
  EXPECT_FALSE(serial_rx_gathering(serial_unit::handset));
}

}  // namespace

namespace {

int64_t g_now = 0;

void send_request(uint8_t code) {
  const uint8_t request[4] = {code, 0x11, 0x22, 0x7E};
  pc_com_write(request, sizeof request);
}

// The handset port at 9600 bit/s with no device, on a clock of the test's.
struct PacedClock {
  PacedClock() {
    pc_com_clock = [] { return g_now; };
    handset_port = "/dev/kv-no-such-port";
    pc_com_init(9600);
  }
  ~PacedClock() {
    pc_com_kill();
    pc_com_clock = mono_ns;
  }
  // Exchanges whose first 3 answer bytes are read ms after the send.
  void answer_after(int ms, int times = kPcComPacedRun) {
    for (int i = 0; i < times; ++i) {
      pc_com_rx_arm(nullptr, 0, {0x0C, 20, -1});
      send_request(0x0C);
      g_now += int64_t{ms} * 1000000;
      const uint8_t first[3] = {0x0C, 1, 2};
      pc_com_rx_int(first, sizeof first);
    }
  }
};

// The time the port is told to wait, in byte times of the line.
TEST(PcComGather, TheRestOfTheAnswerIsCountedFromWhatTheRequesterKnows) {
  struct Case {
    const char* what;
    pc_com_expect expect;
    Bytes received;  // raw bytes of the answer so far
    bool sent;       // asked just after the request went out
    uint64_t bytes;  // byte times to wait; 0: read as bytes come
  };
  const Case cases[] = {
      {"request out: its 4 bytes, the answer's 23, 1 of slack", {0x0C, 20, -1}, {}, true, 28},
      {"request out: a short answer too", {0x3F, 3, -1}, {}, true, 11},
      {"nothing received yet", {0x0C, 20, -1}, {}, false, 0},
      {"first bytes in", {0x0C, 20, -1}, {0x0C, 1, 2}, false, 20},
      {"asked at a send while the answer comes", {0x0C, 20, -1}, {0x0C, 1, 2}, true, 0},
      {"an escape adds a byte", {0x0C, 20, -1}, {0x0C, 0x7D, 0x5E, 1}, false, 20},
      {"the sequence bit is the same answer", {0x8C, 20, -1}, {0x0C, 1}, false, 21},
      {"fewer than 8 due", {0x0C, 20, -1}, Bytes(16, 0x0C), false, 0},
      {"another code", {0x0C, 20, -1}, {0x13, 0x0C}, false, 0},
      {"the frame ended", {0x0C, 20, -1}, {0x0C, 1, 0x7E}, false, 0},
      {"no length told", {0x0C, 0, -1}, {0x0C, 1, 2}, false, 0},
      {"its own length, not yet in", {0x10, 0, 2}, {0x10, 1, 27}, false, 0},
      {"its own length is not known at the send", {0x10, 0, 2}, {}, true, 0},
      {"its own length: 27 after the header", {0x10, 0, 2}, {0x10, 1, 27, 0}, false, 30},
      {"an escaped length", {0x10, 0, 2}, {0x10, 1, 0x7D, 0x5E, 0}, false, 129},
      {"a length no answer has", {0x10, 0, 2}, {0x10, 0, 0xFF, 0xFF}, false, 0},
  };
  PacedClock clock;
  clock.answer_after(10);  // the device keeps its rate
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc_com_rx_arm(nullptr, 0, c.expect);
    send_request(c.expect.code);
    g_now += 1000000000;  // whatever came had time on the line
    if (!c.received.empty()) pc_com_rx_int(c.received.data(), c.received.size());
    EXPECT_EQ(pc_com_rx_due_ns(c.sent), c.bytes * kByteNs9600);
  }
  // One wait per answer: what is still missing after it is read as it comes.
  pc_com_rx_arm(nullptr, 0, {0x0C, 40, -1});
  send_request(0x0C);
  g_now += 1000000000;
  const uint8_t part[3] = {0x0C, 1, 2};
  pc_com_rx_int(part, sizeof part);
  EXPECT_EQ(pc_com_rx_due_ns(false), (43 - 3) * kByteNs9600);
  pc_com_rx_int(part + 1, 2);
  EXPECT_EQ(pc_com_rx_due_ns(false), 0u);
}

// The port waits from the send on only for a device whose answers, read as
// they came, had had their line time after the request's own, 8 in a row; one
// that came sooner ends the run. One answer in 16 is read as it comes, to
// look again. (Request 4 bytes and answer 3: 7.3 ms at 9600 bit/s, 2 byte
// times of them allowed for the clocks.)
TEST(PcComGather, OnlyADeviceThatKeepsItsRateIsWaitedForFromTheSend) {
  PacedClock clock;
  struct Step {
    const char* what;
    int answer_after_ms;  // the first 3 bytes of these answers read as they came
    int times;
    bool waits;  // the next request is waited for from the send
  };
  const Step steps[] = {
      {"7 answers after 6 ms", 6, 7, false},
      {"and the 8th", 6, 1, true},
      {"after 4 ms: begun before the request could have arrived", 4, 1, false},
      {"then 7 slow ones", 50, 7, false},
      {"and the 8th", 50, 1, true},
      {"at once", 0, 1, false},
      {"8 after 6 ms", 6, 8, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    clock.answer_after(s.answer_after_ms, s.times);
    pc_com_rx_arm(nullptr, 0, {0x0C, 20, -1});
    send_request(0x0C);
    EXPECT_EQ(pc_com_rx_due_ns(true) != 0, s.waits);
  }
  // Waited for 15 times, then one is read as it comes.
  int waited = 0;
  for (int i = 1; i < 16; ++i) {
    pc_com_rx_arm(nullptr, 0, {0x0C, 20, -1});
    send_request(0x0C);
    if (pc_com_rx_due_ns(true) != 0) ++waited;
  }
  EXPECT_EQ(waited, 14);
}

}  // namespace

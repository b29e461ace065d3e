// The line rate: ten seconds of log answers, back to back, at 38400 bit/s
// with 10 bits per byte.
#include <gtest/gtest.h>

#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

TEST(Pacing, ContinuousLogAnswersKeepTheLineRate) {
  constexpr uint32_t rate = 38400;
  constexpr int64_t window_ms = 10000;
  handset_device_config c;
  c.hs.acquire_s = 0;
  c.hs.log_scale = 10;
  auto link = test_link::handset(c, /*fast=*/false, rate);
  ASSERT_TRUE(link->exchange({0x0F, 0xFA, 0xFF, 0xFF, 0x00}));
  // Keep several requests outstanding, so that the handset always has an
  // answer to send.
  bytes req;
  const bytes pkt{0x10};
  wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
  for (int i = 0; i < 6; ++i) link->write_raw(req);
  size_t bytes_in = 0, log_answers = 0;
  int64_t t0 = -1;
  for (;;) {
    auto f = link->recv_frame(2000);
    ASSERT_TRUE(f);
    const int64_t t = now_ms();
    if (t0 < 0) {
      t0 = t;  // measure from the end of the first answer
    } else {
      if (t - t0 > window_ms) break;
      bytes_in += f->size() + 1;  // its flag too (escapes are counted in f)
      for (uint8_t b : *f) bytes_in += (b == 0x7D || b == 0x7E) ? 1 : 0;
    }
    log_answers += f->size() > 6;
    link->write_raw(req);
  }
  const double elapsed_s = static_cast<double>(now_ms() - t0) / 1000.0;
  const double measured = static_cast<double>(bytes_in) * 10.0 / elapsed_s;
  RecordProperty("measured_bps", std::to_string(measured));
  std::printf("paced: %.0f bit/s against %u (%.2f %%)\n", measured, rate, 100.0 * measured / rate);
  EXPECT_NEAR(measured, rate, rate * 0.05) << bytes_in << " bytes in " << elapsed_s << " s";
  EXPECT_GT(log_answers, 100u);
}

// From the reading side: byte k of an answer never arrives before k + 1 byte
// times after its request was written (10 bits a byte on the async link, 8
// on the synchronous one), with 1 ms for the clocks. (That the line is kept
// busy, not late, is the rate test's above: lateness depends on the load.)
TEST(Pacing, NoByteArrivesBeforeItsLineTime) {
  struct Case {
    link_kind link;
    uint32_t rate;
    uint8_t bits;
  };
  for (const Case c : {Case{link_kind::async, 38400, 10}, Case{link_kind::sdlc, 57600, 8}}) {
    handset_device_config cfg;
    cfg.hs.acquire_s = 0;
    cfg.link = c.link;
    cfg.addr.present = c.link == link_kind::sdlc;
    cfg.addr.own = 1;
    test_link link(std::make_unique<handset_device>(cfg), c.link, /*fast=*/false, c.rate, c.bits);
    const double byte_us = 1e6 * c.bits / c.rate;
    for (int round = 0; round < 4; ++round) {
      link.send({0x2A}, c.link == link_kind::sdlc ? 1 : -1);  // the error log: 265 bytes
      const int64_t sent = now_us();
      const auto got = link.read_stamped(100, 3000);
      ASSERT_GT(got.size(), 265u) << "round " << round;
      int64_t worst = -1000000;  // how early the earliest byte came, in us
      size_t worst_k = 0;
      for (size_t k = 0; k < got.size(); ++k) {
        const int64_t due = sent + static_cast<int64_t>((k + 1) * byte_us);
        if (due - got[k].second > worst) {
          worst = due - got[k].second;
          worst_k = k;
        }
      }
      EXPECT_LE(worst, 1000) << "byte " << worst_k << " of " << got.size() << " came " << worst
                             << " us early, link " << static_cast<int>(c.link);
    }
  }
}

}  // namespace
}  // namespace kvsim::test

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

// From the reading side: byte k of an answer never arrives before the
// request's own bytes and k + 1 more byte times have passed since the request
// was written (10 bits a byte on the async link, 8 on the synchronous one).
// Both directions count: an answer never begins before its request could have
// arrived, and no byte of it is handed over ahead of its line time. (That the
// line is kept busy, not late, is the rate test's above: lateness depends on
// the load.)
TEST(Pacing, NoByteArrivesBeforeItsLineTime) {
  struct Case {
    link_kind link;
    uint32_t rate;
    uint8_t bits;
    bytes request;
    size_t answer_min;  // raw bytes
  };
  bytes long_request(120, 0x55);  // a status request far too long: rejected in a short answer
  long_request[0] = 0x0C;
  const Case cases[] = {
      {link_kind::async, 38400, 10, {0x2A}, 265},  // the error log
      {link_kind::sdlc, 57600, 8, {0x2A}, 265},
      {link_kind::async, 115200, 10, {0x2A}, 265},
      {link_kind::async, 38400, 10, long_request, 20},
  };
  for (const Case& c : cases) {
    handset_device_config cfg;
    cfg.hs.acquire_s = 0;
    cfg.link = c.link;
    cfg.addr.present = c.link == link_kind::sdlc;
    cfg.addr.own = 1;
    test_link link(std::make_unique<handset_device>(cfg), c.link, /*fast=*/false, c.rate, c.bits);
    const double byte_us = 1e6 * c.bits / c.rate;
    for (int round = 0; round < 4; ++round) {
      // Taken before the write: the device cannot have read the request earlier.
      const int64_t before = now_us();
      const size_t req = link.send(c.request, c.link == link_kind::sdlc ? 1 : -1);
      const auto got = link.read_stamped(100, 3000);
      ASSERT_GT(got.size(), c.answer_min) << "round " << round << ", rate " << c.rate;
      int64_t worst = -1000000;  // how early the earliest byte came, in us
      size_t worst_k = 0;
      for (size_t k = 0; k < got.size(); ++k) {
        const int64_t due = before + static_cast<int64_t>((req + k + 1) * byte_us);
        if (due - got[k].second > worst) {
          worst = due - got[k].second;
          worst_k = k;
        }
      }
      // 2 us for the clocks' rounding.
      EXPECT_LE(worst, 2) << "byte " << worst_k << " of " << got.size() << " came " << worst
                          << " us early, link " << static_cast<int>(c.link) << ", rate " << c.rate
                          << ", request of " << req << " bytes";
    }
  }
}

}  // namespace
}  // namespace kvsim::test

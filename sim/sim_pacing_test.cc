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

}  // namespace
}  // namespace kvsim::test

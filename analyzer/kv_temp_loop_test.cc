// The analyzer's loop against a scripted handset: log responses in, keys
// typed between fetches, the options, requests and screen that follow.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_temp.h"
#include "core/vek_test.h"
#include "platform/gfx_font.h"
#include "screen/kv_kbd.h"
#include "screen/kv_key.h"
#include "screen/poll_test_util.h"

namespace {

using poll_test::bytes;

// Keys typed when the n-th log request goes out, and the log answers in
// turn (the last one repeats).
std::map<int, std::vector<uint16_t>> typed;
std::vector<bytes> log_answers;
int log_requests = 0;

std::optional<fake_handset::answer> log_answer(const fake_handset::sent& s) {
  if (s.packet.empty() || s.packet[0] != kCmdLog || log_answers.empty()) return std::nullopt;
  auto it = typed.find(++log_requests);
  if (it != typed.end()) {
    for (uint16_t k : it->second) kbd_put_key(k);
  }
  const size_t i = std::min<size_t>(static_cast<size_t>(log_requests - 1), log_answers.size() - 1);
  return fake_handset::answer{kStatusReceived, log_answers[i]};
}

bytes log_rsp(const bytes& rec) {
  bytes r = {kCmdLog, 1, static_cast<uint8_t>(rec.size()),
             static_cast<uint8_t>(rec.size() >> 8)};  // more queued: no pause
  r.insert(r.end(), rec.begin(), rec.end());
  return r;
}

bytes searcher(uint16_t pilot, uint16_t end, uint16_t n, uint16_t e) {
  bytes b(25 + 2 * n, 0);
  poll_test::put16(b, 0, static_cast<uint16_t>(b.size()));
  poll_test::put16(b, 2, kSrchRecCode);
  b[13] = 64;
  poll_test::put16(b, 15, pilot);
  poll_test::put16(b, 17, end);
  poll_test::put16(b, 23, n);
  for (uint16_t i = 0; i < n; ++i) poll_test::put16(b, 25 + 2 * i, e);
  return b;
}

int count_in_area(int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += ta_fb.at(x, y) == colour;
  }
  return n;
}

// Pixels of "Log On"/"Log Off" (colour 15 near (20,20)).
int count_in_log_text() {
  int n = 0;
  for (int y = 18; y < 40; ++y) {
    for (int x = 18; x < 90; ++x) n += ta_fb.at(x, y) == 15;
  }
  return n;
}

// The analyzer runs in a task of the executive on its virtual clock, as in
// the keyboard task: its pauses are timed waits.
TCB_TYP ta_test_task;
uint16_t ended_with = 0;
bool ended = false;
void ta_task_body(uint32_t) {
  vek_def_timer(&key_timer, vek_self(), kKeySigTimer);
  kbd_set_wake(vek_self(), kKeySigInput);
  ended_with = tempo_func();
  ended = true;
  for (;;) vek_wait(0x8000);
}
// Keys typed at interrupt level at a given tick, and a look at the state
// then.
std::map<int, uint16_t> at_tick;
std::function<void(int)> at_each_tick;
uint16_t run_analyzer() {
  ended = false;
  vek_test_start(&ta_test_task, 50, ta_task_body, 0);
  for (int i = 0; i < 2000 && !ended; ++i) {
    auto it = at_tick.find(i);
    if (it != at_tick.end()) {
      const uint16_t k = it->second;
      vek_test_irq([k] { kbd_put_key(k); });
    }
    if (at_each_tick) at_each_tick(i);
    vek_test_ticks(1);
  }
  at_tick.clear();
  at_each_tick = nullptr;
  kbd_set_wake(nullptr, 0);
  return ended ? ended_with : 0;
}

struct analyzer_loop : ::testing::Test {
  poll_test::handset hs;
  void SetUp() override {
    gfx_font_reset(true);
    kbd_flush();
    typed.clear();
    log_requests = 0;
    hs.respond = log_answer;
    ta_opt = ta_opts_type{};
    hs.answer(kCmdTaParms, {kCmdTaParms});
    hs.answer(kCmdSignalInfo, bytes{kCmdSignalInfo, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    hs.answer(0x0F, {0x0F});
    log_answers = {log_rsp(searcher(0x8000 | 84, 1000, 48, 300))};
  }
  void TearDown() override {
    kbd_flush();
    gfx_font_reset();
  }
  std::vector<bytes> sent(uint8_t cmd) const {
    std::vector<bytes> out;
    for (const fake_handset::sent& r : hs.requests) {
      if (!r.packet.empty() && r.packet[0] == cmd) out.push_back(r.packet);
    }
    return out;
  }
};

TEST_F(analyzer_loop, KeysChangeTheOptionsAndEndIt) {
  typed = {{3, {'v', '+', '+', '-', 'A', 'D', 'D'}},
           {4, {'N'}},
           {5, {kKeyUp, kKeyDown, kKeyDown}},
           {6, {kKeyRight}},
           {7, {kKeyLeft, kKeyLeft}},
           {8, {'G', 'G', 'X', kKeyF2}},
           {9, {kKeyF4, kKeyF5}}};
  EXPECT_EQ(run_analyzer(), kKeyF4);
  EXPECT_EQ(kbd_get(), 0);  // F5 stays queued for the screens
  EXPECT_EQ(ta_opt.vcr, 1);
  EXPECT_EQ(ta_opt.ave_shift, 4);
  EXPECT_EQ(ta_opt.ave_pwr_shift, 0);
  EXPECT_EQ(ta_opt.draw_neighs, 0);
  EXPECT_EQ(ta_opt.botm, 387);
  EXPECT_EQ(ta_opt.scale, 1);
  EXPECT_EQ(ta_opt.do_se, 1);
  EXPECT_EQ(ta_opt.do_graph, 2);
  // The analyzer parameters: at the start, after N, after each zoom.
  const std::vector<bytes> parms = sent(kCmdTaParms);
  ASSERT_EQ(parms.size(), 4u);
  EXPECT_EQ(parms[0], (bytes{30, 0x00, 0xF8, 48, 0}));
  EXPECT_EQ(parms[1], (bytes{30, 0x00, 0xC0, 48, 0}));
  EXPECT_EQ(parms[2], (bytes{30, 0x00, 0xC0, 96, 0}));
  EXPECT_EQ(parms[3], (bytes{30, 0x00, 0xC0, 48, 0}));
  EXPECT_EQ(sent(0x0F).size(), 1u);  // the record kinds, asked for once
  EXPECT_EQ(sent(0x0F)[0], (bytes{0x0F, 0x00, 0x88, 0, 0}));
  // The pilot was listed: PN 084 in its row.
  EXPECT_EQ(cells[0].pn, 84);
  EXPECT_EQ(cells[0].count, 48);
}

TEST_F(analyzer_loop, BadResponsesAreRefusedAndCameraModeRestartsIt) {
  // A length beyond the bytes, a record shorter than its header, then one
  // with n past its bytes: nothing is drawn, no buffer is lost.
  bytes lying = log_rsp(searcher(0x8000 | 84, 1000, 48, 300));
  lying[2] = 0xFF;
  lying[3] = 0x03;
  bytes stub = log_rsp(bytes{4, 0, 0x0F, 0x10});
  bytes long_n = log_rsp(searcher(0x8000 | 84, 1000, 4, 300));
  long_n[4 + 23] = 200;
  log_answers = {lying, stub, long_n, bytes{0x13}};
  typed = {{6, {'C'}}};
  EXPECT_EQ(run_analyzer(), kKeyF2);
  EXPECT_EQ(ta_opt.camera, 1);
  for (const ta_cell_type& c : cells) EXPECT_FALSE(c.in_use);
  EXPECT_EQ(q_cnt(&tempo_q), kTaBuffers);
  // Camera mode: the upper half in the overlay colour.
  typed = {{2, {kKeyF9}}};
  log_requests = 0;
  EXPECT_EQ(run_analyzer(), kKeyF9);
  EXPECT_EQ(ta_fb.at(100, 100), 6);
  EXPECT_EQ(ta_fb.at(0, 240), 11);  // the frame's corner
}

TEST_F(analyzer_loop, FetchedPacketsGoToTheLogCaptureAndItsMaskIsUsed) {
  static std::vector<bytes> taken;
  static std::vector<uint8_t> screens;
  taken.clear();
  screens.clear();
  kv_temp_hooks.take_packet = [](const uint8_t* p, size_t n) {
    taken.emplace_back(p, p + n);
    return true;
  };
  kv_temp_hooks.adjust_log_mask = [](uint8_t scrn) { screens.push_back(scrn); };
  kv_temp_hooks.log_active = [] { return 1; };
  const bytes rec = searcher(0x8000 | 84, 1000, 48, 300);
  log_answers = {log_rsp(rec), bytes{0x13}, log_rsp(rec)};
  typed = {{4, {kKeyF3}}};
  EXPECT_EQ(run_analyzer(), kKeyF3);
  kv_temp_hooks = {};
  // Three packets fetched whole (the error response is none); the mask is the
  // log capture's business then: no mask request of the analyzer's own.
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], rec);
  EXPECT_TRUE(sent(0x0F).empty());
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens[0], kScrTaNumber);
  EXPECT_GT(count_in_log_text(), 0);
}

TEST_F(analyzer_loop, AltPPausesUntilAKey) {
  bytes last = log_rsp(searcher(0x8000 | 84, 1000, 48, 300));
  last[1] = 0;  // nothing more queued: the loop pauses between fetches
  log_answers = {last};
  typed = {{2, {kKeyAltP}}};
  at_tick = {{100, 'X'}, {150, kKeyF4}};
  int fetches_at_20 = -1, fetches_at_90 = -1, paused_pixels = 0;
  at_each_tick = [&](int tick) {
    if (tick == 20) fetches_at_20 = log_requests;
    if (tick == 90) {
      fetches_at_90 = log_requests;
      paused_pixels = count_in_area(240, 10, 320, 30, 15);
    }
  };
  EXPECT_EQ(run_analyzer(), kKeyF4);
  EXPECT_EQ(fetches_at_20, 2);
  EXPECT_EQ(fetches_at_90, 2);                        // nothing is fetched while paused
  EXPECT_GT(paused_pixels, 20);                       // "PAUSED" in colour 15
  EXPECT_EQ(count_in_area(240, 10, 320, 30, 15), 0);  // and erased after the key
  // After the pause, with nothing more queued, one fetch every 3 ticks.
  EXPECT_GE(log_requests - 2, 50 / 3 - 1);
  EXPECT_LE(log_requests - 2, 50 / 3 + 2);
}

}  // namespace

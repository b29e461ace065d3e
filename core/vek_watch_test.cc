#include "core/vek_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/vek_test.h"
#include "platform/stall_watch.h"

namespace {

TCB_TYP t_a, t_b;

VekPeek peek(uint64_t progress, uint16_t a_wait, uint16_t b_wait) {
  VekPeek p;
  p.task[0] = {&t_a, 500, a_wait, 0x0044, 7};
  p.task[1] = {&t_b, 100, b_wait, 0, 3};
  p.task[2] = {vek_idle_task(), 0, 0, 0, 9};
  p.count = 3;
  p.curr = p.best = vek_idle_task();
  p.progress = progress;
  return p;
}

// Each case: peeks at 1 s steps (progress, a's and b's wait masks), and the
// steps on which the watch fires.
struct Step {
  uint64_t progress;
  uint16_t a_wait, b_wait;
};

TEST(VekStallWatch, FiresOnceWhenAReadyTaskDoesNotRunForTheLimit) {
  const std::vector<std::vector<Step>> cases = {
      // Ready and nothing moves: fires after 5 s, once.
      {{1, 0, 4}, {1, 0, 4}, {1, 0, 4}, {1, 0, 4}, {1, 0, 4}, {1, 0, 4}, {1, 0, 4}, {1, 0, 4}},
      // Everything waits: never.
      {{1, 1, 4}, {1, 1, 4}, {1, 1, 4}, {1, 1, 4}, {1, 1, 4}, {1, 1, 4}, {1, 1, 4}},
      // Ready but a task keeps running: never.
      {{1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {5, 0, 4}, {6, 0, 4}, {7, 0, 4}},
      // A task ran once after 3 s: the 5 s count from there; fires again after
      // a second stall.
      {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0},
       {2, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}},
  };
  const std::vector<std::vector<int>> fires_at = {{5}, {}, {}, {8, 14}};
  for (size_t c = 0; c < cases.size(); ++c) {
    VekStallWatch w(5000);
    std::vector<int> fired;
    for (size_t i = 0; i < cases[c].size(); ++i) {
      const Step& s = cases[c][i];
      if (w.step(peek(s.progress, s.a_wait, s.b_wait), static_cast<int64_t>(i) * 1000)) {
        fired.push_back(static_cast<int>(i));
      }
    }
    EXPECT_EQ(fired, fires_at[c]) << "case " << c;
  }
}

TEST(VekStallWatch, ReportNamesEveryTaskAndWhatItWaitsFor) {
  const VekTaskName names[] = {{&t_a, "com"}, {&t_b, "main"}};
  VekPeek p = peek(1, 0, 0x4000);
  std::string r = vek_stall_report(p, 5250, names, 2);
  EXPECT_NE(r.find("5.2 s"), std::string::npos) << r;
  EXPECT_NE(r.find("TCB_SLICES\n"), std::string::npos) << r;
  EXPECT_NE(r.find("CURR_TASK idle  BEST_TASK idle"), std::string::npos) << r;
  EXPECT_NE(r.find("com           500  0x0000    0x0044             7  ready"), std::string::npos)
      << r;
  EXPECT_NE(r.find("main          100  0x4000    0x0000             3  waits"), std::string::npos)
      << r;
}

// The watch thread against a real executive whose only task is ready and
// never makes an executive call: the file appears.
std::atomic<bool> release_spinner{false};

TEST(VekStallWatch, ThreadWritesTheFileWhileTheExecutiveIsStuck) {
  release_spinner = false;
  vek_test_start_running(&t_a, 10, [](uint32_t) {
    while (!release_spinner) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (;;) vek_wait(0x8000);
  }, 0);
  const std::string path = std::string(KV_BINARY_DIR) + "/vek_watch_test.stall";
  std::remove(path.c_str());
  static const VekTaskName names[] = {{&t_a, "spinner"}};
  stall_watch_start(path.c_str(), names, 1, 300, 20);
  std::string text;
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  release_spinner = true;
  vek_test_settle();
  EXPECT_NE(text.find("CURR_TASK spinner  BEST_TASK spinner"), std::string::npos) << text;
  EXPECT_NE(text.find("ready CURR BEST"), std::string::npos) << text;
  std::remove(path.c_str());
}

}  // namespace

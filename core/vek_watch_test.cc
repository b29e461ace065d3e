/*
 * Tests the stall watch first on hand-made state copies with invented times, which pin the exact
 * step on which it fires, and then checks the text of a report. The last test holds a real
 * executive with a task that makes no calls, and polls for the file until it has content.
 */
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

// Task a (ready when a_wait is 0, switched in a_slices times) and task b
// (waiting); curr_a makes a the current task, else the idle task is.
VekPeek peek(uint64_t progress, uint16_t a_slices, uint16_t a_wait, bool curr_a) {
  VekPeek p;
  p.task[0] = {&t_a, 500, a_wait, 0x0044, a_slices};
  p.task[1] = {&t_b, 100, 0x4000, 0, 3};
  p.task[2] = {vek_idle_task(), 0, 0, 0, 9};
  p.count = 3;
  // best follows curr even in the rows where a is ready but not current. That does no harm to the
  // step cases, because step does not read best; only the report prints it.
  p.curr = p.best = curr_a ? &t_a : vek_idle_task();
  p.progress = progress;
  return p;
}

// Each case: peeks at 1 s steps, and the steps on which the watch fires.
struct Step {
  uint64_t progress;
  uint16_t a_slices, a_wait;
  bool curr_a;
};

TEST(VekStallWatch, FiresOnceWhenAReadyTaskDoesNotRunForTheLimit) {
  const Step ready_idle{1, 7, 0, false};  // a ready, the idle task current: the lost hand-over
  const Step waiting{1, 7, 1, false};
  const Step stuck_curr{1, 7, 0, true};  // a current, no executive call
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> fires_at;
  };
  // A step's index is its time in seconds. In the last case progress changes at 7, which clears
  // the first report and restarts the clock, so the watch fires again at 12, 5000 ms later. In the
  // "now and then" case slices change at 1, 4 and 8, so the wait seen never exceeds 3 s.
  const std::vector<Case> cases = {
      {"ready, not switched in: fires after 5 s, once",
       {ready_idle, ready_idle, ready_idle, ready_idle, ready_idle, ready_idle, ready_idle},
       {5}},
      {"everything waits: never",
       {waiting, waiting, waiting, waiting, waiting, waiting, waiting},
       {}},
      {"ready and switched in now and then: never",
       {{1, 1, 0, false},
        {2, 2, 0, false},
        {3, 2, 0, false},
        {4, 2, 0, false},
        {5, 3, 0, false},
        {6, 3, 0, false},
        {7, 3, 0, false},
        {8, 3, 0, false},
        {9, 4, 0, false}},
       {}},
      {"ready while other tasks keep running: fires",
       {{1, 7, 0, false},
        {2, 7, 0, false},
        {3, 7, 0, false},
        {4, 7, 0, false},
        {5, 7, 0, false},
        {6, 7, 0, false}},
       {5}},
      {"current and making executive calls: never",
       {{1, 7, 0, true},
        {2, 7, 0, true},
        {3, 7, 0, true},
        {4, 7, 0, true},
        {5, 7, 0, true},
        {6, 7, 0, true}},
       {}},
      {"current with no executive call: fires; again after a second stall",
       {stuck_curr,
        stuck_curr,
        stuck_curr,
        stuck_curr,
        stuck_curr,
        stuck_curr,
        stuck_curr,
        {2, 7, 0, true},
        {2, 7, 0, true},
        {2, 7, 0, true},
        {2, 7, 0, true},
        {2, 7, 0, true},
        {2, 7, 0, true}},
       {5, 12}},
  };
  for (const Case& c : cases) {
    // Each case needs its own watch, since the remembered slices, start times and reported flag
    // would carry over.
    VekStallWatch w(5000);
    std::vector<int> fired;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (w.step(peek(s.progress, s.a_slices, s.a_wait, s.curr_a),
                 static_cast<int64_t>(i) * 1000)) {
        fired.push_back(static_cast<int>(i));
      }
    }
    EXPECT_EQ(fired, c.fires_at) << c.what;
  }
}

TEST(VekStallWatch, ReportNamesEveryTaskAndWhatItWaitsFor) {
  const VekTaskName names[] = {{&t_a, "com"}, {&t_b, "main"}};
  VekPeek p = peek(1, 7, 0, false);
  std::string r = vek_stall_report(p, 5250, names, 2);
  // 5250 ms is exactly 5.25 s, a tie that printf rounds to the even digit, giving 5.2.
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
  // vek_test_start would settle here and abort after 20 s, as this task does not wait until it is
  // released.
  vek_test_start_running(
      &t_a, 10,
      [](uint32_t) {
        while (!release_spinner) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (;;) vek_wait(0x8000);
      },
      0);
  const std::string path = std::string(KV_BINARY_DIR) + "/vek_watch_test.stall";
  // A file left by an earlier run would end the polling loop at once and pass for a new report.
  std::remove(path.c_str());
  static const VekTaskName names[] = {{&t_a, "spinner"}};
  stall_watch_start(path.c_str(), names, 1, 300, 20);
  std::string text;
  // A file that does not exist yet reads as empty text, so the loop goes on, for about 10 s at
  // most.
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  // The release must come before the settle, which otherwise waits for the spinner and aborts. It
  // also precedes the checks, so the task ends up waiting even when no file appeared.
  release_spinner = true;
  vek_test_settle();
  EXPECT_NE(text.find("CURR_TASK spinner  BEST_TASK spinner"), std::string::npos) << text;
  EXPECT_NE(text.find("ready CURR BEST"), std::string::npos) << text;
  std::remove(path.c_str());
}

}  // namespace

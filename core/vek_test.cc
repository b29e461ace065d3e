#include "core/vek.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/vek_test.h"
#include "platform/irq.h"
#include "platform/tick_clock.h"
#include "platform/vek_port.h"

namespace {

// What the tasks did, in order.
std::mutex log_mx;
std::vector<std::string> events;
void note(const std::string& e) {
  std::lock_guard<std::mutex> g(log_mx);
  events.push_back(e);
}
std::vector<std::string> taken() {
  std::lock_guard<std::mutex> g(log_mx);
  return events;
}

TCB_TYP t_high, t_mid, t_low;
TIM_TYP tim_a, tim_b;
uint16_t seen_sigs;

// Each of these waits for 0x0001 for ever and notes every wake.
void waiter_body(uint32_t name) {
  for (;;) {
    seen_sigs = vek_wait(0x0001);
    note(std::string(1, static_cast<char>(name)));
    vek_clr_sigs(vek_self(), 0x0001);
  }
}

void start_with(void (*first)(uint32_t)) {
  events.clear();
  vek_test_start(&t_low, 10, first, 0);
}

// For a first task that keeps running: does not wait for it to settle.
void start_running(void (*first)(uint32_t)) {
  events.clear();
  vek_test_start_running(&t_low, 10, first, 0);
}

TEST(VekSignals, SetWithoutWaitIsRecordedAndWaitReturnsAllSignals) {
  start_with([](uint32_t) {
    vek_set_sigs(vek_self(), 0x0104);
    seen_sigs = vek_wait(0x0004);  // already set: returns at once
    note("returned");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), std::vector<std::string>{"returned"});
  EXPECT_EQ(seen_sigs, 0x0104);  // not masked by what was waited for
  EXPECT_EQ(t_low.TCB_WAIT, 0x8000);
}

TEST(VekScheduling, TaskLevelWakeOfMoreUrgentTaskSwitchesAtOnce) {
  start_with([](uint32_t) {
    vek_def_task(&t_high, nullptr, 0, 500, waiter_body, 'H');
    note("low before");
    vek_set_sigs(&t_high, 0x0001);
    note("low after");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), (std::vector<std::string>{"low before", "H", "low after"}));
}

// The requester's road: signal a more urgent server and wait for its answer
// in one call. The server runs first; the caller resumes on the answer, at
// once (after the server) when the answer was already there, never without.
TCB_TYP t_server;
bool server_answers = true;
void server_body(uint32_t) {
  for (;;) {
    vek_wait(0x0002);
    vek_clr_sigs(vek_self(), 0x0002);
    note("served");
    if (server_answers) vek_set_sigs(&t_low, 0x4000);
  }
}

TEST(VekScheduling, SetSigsWaitRunsTheServerThenWaits) {
  start_with([](uint32_t) {
    server_answers = true;
    vek_def_task(&t_server, nullptr, 0, 500, server_body, 0);
    seen_sigs = vek_set_sigs_wait(&t_server, 0x0002, 0x4000);
    note("back " + std::to_string(seen_sigs));
    vek_clr_sigs(vek_self(), 0x4000);
    server_answers = false;
    vek_set_sigs(vek_self(), 0x4000);  // the answer is there already
    vek_set_sigs_wait(&t_server, 0x0002, 0x4000);
    note("back at once");
    vek_clr_sigs(vek_self(), 0x4000);
    vek_set_sigs_wait(&t_server, 0x0002, 0x4000);  // no answer: waits
    note("never");
  });
  EXPECT_EQ(taken(),
            (std::vector<std::string>{"served", "back 16384", "served", "back at once", "served"}));
  EXPECT_EQ(t_low.TCB_WAIT, 0x4000);
  EXPECT_EQ(vek_best_task(), vek_idle_task());
}

TEST(VekScheduling, LessUrgentWokenTaskRunsOnlyWhenTheWakerWaits) {
  start_with([](uint32_t) {
    vek_def_task(&t_mid, nullptr, 0, 5, waiter_body, 'M');  // below the low task's 10
    vek_set_sigs(&t_mid, 0x0001);
    note("waker goes on");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), (std::vector<std::string>{"waker goes on", "M"}));
}

TEST(VekScheduling, MostUrgentReadyTaskRunsFirst) {
  start_with([](uint32_t) {
    vek_def_task(&t_mid, nullptr, 0, 100, waiter_body, 'M');
    vek_def_task(&t_high, nullptr, 0, 500, waiter_body, 'H');
    vek_set_pri(0xFFFF);  // wake both without being preempted
    vek_set_sigs(&t_mid, 0x0001);
    vek_set_sigs(&t_high, 0x0001);
    note("raised");
    vek_set_pri(1);
    note("lowered");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), (std::vector<std::string>{"raised", "H", "M", "lowered"}));
}

// Tasks share one thread: what the C library keeps per thread must still be
// each task's own across a hand-over.
int high_errno;
TEST(VekTasks, ErrnoIsEachTasksOwnAcrossHandOvers) {
  start_with([](uint32_t) {
    vek_def_task(
        &t_high, nullptr, 0, 500,
        [](uint32_t) {
          for (;;) {
            errno = EBADF;
            vek_wait(0x0001);
            high_errno = errno;
            vek_clr_sigs(vek_self(), 0x0001);
          }
        },
        0);
    errno = EAGAIN;
    vek_set_sigs(&t_high, 0x0001);  // high runs, sets its errno and waits again
    note(errno == EAGAIN ? "low kept" : "low lost");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), std::vector<std::string>{"low kept"});
  EXPECT_EQ(high_errno, EBADF);
}

// A body that returns leaves the task list and the processor goes on; many
// such tasks in turn (each with its own stack) leave nothing behind.
int ended_tasks;
TEST(VekTasks, TaskThatReturnsLeavesAndTheProcessorGoesOn) {
  ended_tasks = 0;
  start_with([](uint32_t) {
    for (int i = 0; i < 300; ++i) {
      vek_def_task(
          &t_high, nullptr, 0, 500, [](uint32_t) { ++ended_tasks; }, 0);
    }
    note("low after " + std::to_string(ended_tasks));
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), std::vector<std::string>{"low after 300"});
  VekPeek p;
  ASSERT_TRUE(vek_peek(&p));
  EXPECT_EQ(p.count, 2);  // the low task and the idle task
}

// A program started again (as tests do) may still signal a task of the
// earlier start, whose stack is freed: that task is never switched in.
TEST(VekTasks, TaskOfAnEarlierStartIsNotRunWhenSignalled) {
  start_with([](uint32_t) {
    vek_def_task(&t_high, nullptr, 0, 500, waiter_body, 'H');
    vek_wait(0x8000);
  });
  start_with([](uint32_t) {
    vek_set_sigs(&t_high, 0x0001);
    note("low goes on");
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(), std::vector<std::string>{"low goes on"});
}

TEST(VekInterrupts, WakeFromInterruptWhileIdleSwitchesAtOnce) {
  start_with(waiter_body);
  EXPECT_TRUE(taken().empty());
  vek_test_irq([] { vek_set_sigs(&t_low, 0x0001); });
  EXPECT_EQ(taken().size(), 1u);
}

std::atomic<bool> low_running, irq_done;

TEST(VekInterrupts, MoreUrgentTaskTakesOverAtRunningTasksNextExecutiveCall) {
  low_running = false;
  irq_done = false;
  start_running([](uint32_t) {
    vek_def_task(&t_high, nullptr, 0, 500, waiter_body, 'H');
    low_running = true;
    while (!irq_done) std::this_thread::yield();  // busy in task code, no executive call
    note("low before call");
    vek_get_sigs(vek_self());
    note("low after call");
    vek_wait(0x8000);
  });
  while (!low_running) std::this_thread::yield();
  vek_int_prolog();
  vek_set_sigs(&t_high, 0x0001);
  vek_int_epilog();
  EXPECT_TRUE(taken().empty());  // the running task is not stopped mid-code
  irq_done = true;
  vek_test_settle();
  EXPECT_EQ(taken(), (std::vector<std::string>{"low before call", "H", "low after call"}));
}

TEST(VekInterrupts, PrologEpilogNestAndSwitchOnlyAtOutermostExit) {
  start_with(waiter_body);
  vek_int_prolog();
  EXPECT_EQ(vek_int_level(), -1);
  vek_int_prolog();
  EXPECT_EQ(vek_int_level(), -2);
  vek_set_sigs(&t_low, 0x0001);
  vek_int_epilog();
  EXPECT_EQ(vek_int_level(), -1);
  EXPECT_TRUE(taken().empty());
  vek_int_epilog();
  vek_test_settle();
  EXPECT_EQ(taken().size(), 1u);
}

std::atomic<bool> in_section, irq_tried, saw_section_from_irq;

TEST(VekInterrupts, InterruptLevelNeverRunsInsideDisabledSection) {
  in_section = false;
  irq_tried = false;
  saw_section_from_irq = true;
  start_running([](uint32_t) {
    {
      IntLock lock;
      in_section = true;
      while (!irq_tried) std::this_thread::yield();
      for (int i = 0; i < 1000; ++i) std::this_thread::yield();
      in_section = false;
    }
    vek_wait(0x8000);
  });
  std::thread irq([] {
    while (!in_section) std::this_thread::yield();
    irq_tried = true;
    vek_int_prolog();
    saw_section_from_irq = in_section.load();
    vek_int_epilog();
  });
  irq.join();
  vek_test_settle();
  EXPECT_FALSE(saw_section_from_irq);
}

TEST(VekTimers, Rules) {
  start_with([](uint32_t) {
    TCB_TYP* self = vek_self();
    vek_def_timer(&tim_a, self, 0x0010);
    // A zero count expires at once.
    vek_set_timer(&tim_a, 0);
    note(vek_get_sigs(self) & 0x0010 ? "zero sets" : "zero missed");
    // A non-zero count first clears the timer's signals.
    vek_set_timer(&tim_a, 5);
    note(vek_get_sigs(self) & 0x0010 ? "not cleared" : "cleared");
    // A restart replaces the count without linking the timer twice.
    uint16_t old = vek_set_timer(&tim_a, 7);
    note("old " + std::to_string(old) + " running " + std::to_string(vek_timer_count()));
    uint16_t left = vek_clr_timer(&tim_a);
    uint16_t again = vek_clr_timer(&tim_a);
    note("left " + std::to_string(left) + " then " + std::to_string(again));
    vek_wait(0x8000);
  });
  EXPECT_EQ(taken(),
            (std::vector<std::string>{"zero sets", "cleared", "old 5 running 1", "left 7 then 0"}));
  EXPECT_EQ(vek_timer_count(), 0);
}

TEST(VekTimers, BigTickExpiresEveryTimerAtOrBelowIt) {
  start_with([](uint32_t) {
    vek_def_timer(&tim_a, vek_self(), 0x0001);
    vek_def_timer(&tim_b, vek_self(), 0x0002);
    vek_set_timer(&tim_a, 3);
    vek_set_timer(&tim_b, 4);
    vek_wait(0x8000);
  });
  vek_test_irq([] { vek_tick(3); });
  EXPECT_EQ(vek_get_sigs(&t_low) & 0x0003, 0x0001);
  EXPECT_EQ(vek_get_timer(&tim_b), 1);
  vek_test_ticks(1);
  EXPECT_EQ(vek_get_sigs(&t_low) & 0x0003, 0x0003);
  EXPECT_EQ(vek_timer_count(), 0);
}

TEST(VekTimers, TimedWaitEndsOnTheExactTick) {
  start_with([](uint32_t) {
    vek_def_timer(&tim_a, vek_self(), 0x0001);
    for (;;) {
      vek_timed_wait(0x0001, &tim_a, 3);
      note("woke");
    }
  });
  vek_test_ticks(2);
  EXPECT_TRUE(taken().empty());
  vek_test_ticks(1);
  EXPECT_EQ(taken().size(), 1u);
  vek_test_ticks(300);
  EXPECT_EQ(taken().size(), 101u);
}

TEST(VekPriority, RaisedTaskIsNotPreemptedByInterruptWokenTask) {
  low_running = false;
  irq_done = false;
  start_running([](uint32_t) {
    vek_def_task(&t_high, nullptr, 0, 500, waiter_body, 'H');
    vek_set_pri(kVekPriQuit);
    low_running = true;
    while (!irq_done) std::this_thread::yield();
    vek_get_sigs(vek_self());
    note("quitting task still runs");
    vek_set_pri(10);
    note("lowered");
    vek_wait(0x8000);
  });
  while (!low_running) std::this_thread::yield();
  vek_int_prolog();
  vek_set_sigs(&t_high, 0x0001);
  vek_int_epilog();
  irq_done = true;
  vek_test_settle();
  EXPECT_EQ(taken(), (std::vector<std::string>{"quitting task still runs", "H", "lowered"}));
}

TEST(VekTickClock, NoDriftOverAnHourOfLateWakeups) {
  TickClock clock;
  const int64_t t0 = 123456789;
  clock.start(t0);
  uint64_t delivered = 0;
  uint32_t lcg = 1;
  int64_t t = t0;
  const int64_t hour = 3600LL * 1000000000LL;
  while (t < t0 + hour) {
    // Wake at the next boundary plus 0..20 ms of lateness.
    lcg = lcg * 1103515245u + 12345u;
    t = clock.next_tick_ns() + (lcg >> 8) % 20000000;
    if (t > t0 + hour) t = t0 + hour;
    delivered += clock.advance_to(t);
  }
  // 3600 s x 1,193,182 / 4096 = 1,048,695.1 ticks.
  EXPECT_EQ(delivered, 1048695u);
}

double process_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::atomic<int> loop_passes;

TEST(VekPlatform, RealTickRunsMainLoopAndIdleSleepsInKernel) {
  // The real interrupt level on this thread's sibling, ticking from the clock.
  loop_passes = 0;
  start_with([](uint32_t) {
    vek_def_timer(&tim_a, vek_self(), 0x0001);
    for (;;) {
      vek_timed_wait(0x0001, &tim_a, 3);
      ++loop_passes;
    }
  });
  std::thread([] { irq_run(); }).detach();
  timer_init();
  vek_test_irq([] { vek_set_timer(&tim_a, 3); });
  // About 97 passes a second; wait (with a deadline) for 50 of them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (loop_passes < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(loop_passes, 50);
  timer_kill();
  int stopped_at = loop_passes;
  double cpu0 = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After timer_kill nothing expires, and with every task waiting the process sleeps.
  EXPECT_LE(loop_passes - stopped_at, 1);
  EXPECT_LT(process_cpu_seconds() - cpu0, 0.03);
}

// A timer set twice in a row (first, then second ticks), as a link's time-out
// or the keyboard's refresh is set again before it runs out: it expires after
// the second setting, neither at the first (a deadline armed earlier stays
// armed, and the tick must arm the later one when it fires) nor later (an
// earlier deadline is armed at once).
struct moved_timer {
  uint16_t first, second;
};
std::atomic<const moved_timer*> moved_row{nullptr};
std::atomic<int64_t> moved_fired_us{-1};

TEST(VekPlatform, TimerSetAgainExpiresAfterItsLastSetting) {
  constexpr moved_timer kRows[] = {{3, 60}, {300, 6}, {6, 6}};
  start_with([](uint32_t) {
    vek_def_timer(&tim_a, vek_self(), 0x0001);
    for (;;) {
      vek_wait(0x0002);
      vek_clr_sigs(vek_self(), 0x0002);
      const moved_timer* row = moved_row.load();
      const auto t0 = std::chrono::steady_clock::now();
      vek_set_timer(&tim_a, row->first);
      vek_set_timer(&tim_a, row->second);
      vek_wait(0x0001);
      moved_fired_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - t0)
                           .count();
    }
  });
  std::thread([] { irq_run(); }).detach();
  timer_init();
  constexpr double kTickUs = 4096e6 / 1193182;
  for (const moved_timer& row : kRows) {
    SCOPED_TRACE(std::to_string(row.first) + " then " + std::to_string(row.second));
    moved_fired_us = -1;
    moved_row = &row;
    vek_test_irq([] { vek_set_sigs(&t_low, 0x0002); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (moved_fired_us < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int64_t us = moved_fired_us;
    ASSERT_GE(us, 0) << "never expired";
    // A timer of n ticks runs out at the n-th tick boundary: more than n - 1
    // ticks later. Set earlier, it must not wait for the first setting
    // (halfway there leaves room for a slow machine).
    EXPECT_GE(us, (row.second - 1) * kTickUs);
    if (row.second < row.first) {
      EXPECT_LT(us, (row.first + row.second) * kTickUs / 2);
    }
  }
  timer_kill();
}

}  // namespace

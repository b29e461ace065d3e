// The executive under random load: tasks wait on random signals with timed
// waits, wake each other (often a more urgent task, so the waker is
// preempted), raise and lower priorities, while an interrupt-level thread
// beside the task thread sets signals, starts timers and delivers ticks at
// random moments.
// A watcher fails the test when any task stays ready for a second without
// running; the executive's own checks abort on a broken invariant.
//
// Runs for KV_VEK_STRESS_SECONDS (default 15) seconds; bench/vek_stress.sh runs
// it for longer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/vek.h"
#include "core/vek_test.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 5;
constexpr uint16_t kBasePri[kTasks] = {500, 100, 60, 50, 20};
constexpr uint16_t kTimerSig = 0x0100;
constexpr uint16_t kStopSig = 0x8000;  // never set: a stopped task parks on it

TCB_TYP tasks[kTasks];
TIM_TYP timers[kTasks];      // each task's own wait timer
TIM_TYP irq_timers[kTasks];  // started by interrupt level, signal a random task
std::atomic<uint64_t> progress[kTasks];
std::atomic<bool> stop_tasks{false};
std::atomic<bool> stop_irq{false};
std::atomic<uint64_t> pri_changes{0};

uint16_t random_bits(std::minstd_rand& rng) { return static_cast<uint16_t>(1u << (rng() % 8)); }

void task_body(uint32_t idx) {
  std::minstd_rand rng(idx * 7919 + 1);
  vek_def_timer(&timers[idx], &tasks[idx], kTimerSig);
  auto last_raise = Clock::now();
  for (;;) {
    if (stop_tasks) {
      vek_clr_timer(&timers[idx]);
      for (;;) vek_wait(kStopSig);
    }
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {  // wait for one of a few random signals or the timer
        uint16_t sigs = static_cast<uint16_t>(random_bits(rng) | random_bits(rng));
        uint16_t got = vek_timed_wait(static_cast<uint16_t>(sigs | kTimerSig), &timers[idx],
                                      static_cast<uint16_t>(1 + rng() % 4));
        vek_clr_timer(&timers[idx]);
        vek_clr_sigs(vek_self(), static_cast<uint16_t>(got & (sigs | kTimerSig)));
        break;
      }
      case 4:
      case 5: {  // wake another task; a more urgent one preempts this one
        vek_set_sigs(&tasks[rng() % kTasks], random_bits(rng));
        break;
      }
      case 6: {  // wake another task and wait in one call, or wait for interrupt level
        uint16_t sigs = random_bits(rng);
        uint16_t got;
        if (rng() % 2) {
          vek_set_timer(&timers[idx], 3);
          got = vek_set_sigs_wait(&tasks[rng() % kTasks], random_bits(rng),
                                  static_cast<uint16_t>(sigs | kTimerSig));
        } else {
          got = vek_timed_wait(static_cast<uint16_t>(sigs | kTimerSig), &timers[idx], 3);
        }
        vek_clr_timer(&timers[idx]);
        vek_clr_sigs(vek_self(), static_cast<uint16_t>(got & (sigs | kTimerSig)));
        break;
      }
      default: {
        // Now and then (seconds apart: a priority change looks at every task
        // again, which would hide a lost hand-over) raise this task above
        // every other, wake a few, and come down again.
        if (Clock::now() - last_raise < std::chrono::milliseconds(1500 + idx * 300)) break;
        last_raise = Clock::now();
        uint16_t old = vek_set_pri(kVekPriTop);
        for (int i = 0; i < 3; ++i) vek_set_sigs(&tasks[rng() % kTasks], random_bits(rng));
        vek_set_pri(old);
        if (idx == 4) vek_task_pri(&tasks[3], kBasePri[3]);  // no change: must not upset
        ++pri_changes;
        break;
      }
    }
    ++progress[idx];
  }
}

// Interrupt level: signals, timers and ticks at random moments, a tick at
// least every millisecond so every timed wait ends.
void irq_body() {
  std::minstd_rand rng(12345);
  auto next_tick = Clock::now();
  while (!stop_irq) {
    // Mostly short pauses, so that interrupts often fall inside a hand-over.
    if (rng() % 8 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
    } else {
      for (unsigned i = rng() % 500; i > 0; --i)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    vek_int_prolog();
    switch (rng() % 4) {
      case 0:  // the most urgent task, as a device's answer wakes the com task
        vek_set_sigs(&tasks[0], random_bits(rng));
        break;
      case 1:
        vek_set_sigs(&tasks[rng() % kTasks], random_bits(rng));
        break;
      case 2: {
        int t = static_cast<int>(rng() % kTasks);
        vek_set_timer(&irq_timers[t], static_cast<uint16_t>(rng() % 3));
        break;
      }
      default:
        break;
    }
    if (Clock::now() >= next_tick) {
      vek_tick(1);
      next_tick = Clock::now() + std::chrono::microseconds(rng() % 1000);
    }
    vek_int_epilog();
  }
}

// The first task: starts the others, then is one of them.
void first_body(uint32_t) {
  for (int i = 1; i < kTasks; ++i) {
    vek_def_task(&tasks[i], nullptr, 0, kBasePri[i], task_body, static_cast<uint32_t>(i));
  }
  task_body(0);
}

double stress_seconds() {
  const char* s = std::getenv("KV_VEK_STRESS_SECONDS");
  double v = s ? std::atof(s) : 0;
  return v > 0 ? v : 15;
}

TEST(VekStress, NoReadyTaskWaitsASecondUnderRandomLoad) {
  const double seconds = stress_seconds();
  for (auto& p : progress) p = 0;
  vek_test_start_running(&tasks[0], kBasePri[0], first_body, 0);
  for (int i = 0; i < kTasks; ++i) {
    // Interrupt level's timers signal task i with a signal it sometimes awaits.
    vek_def_timer(&irq_timers[i], &tasks[i], static_cast<uint16_t>(1u << (i % 8)));
  }
  std::thread irq(irq_body);

  // The watcher: samples every task's state under the interrupt lock.
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  Clock::time_point ready_since[kTasks];
  uint64_t seen[kTasks] = {};
  bool was_ready[kTasks] = {};
  uint16_t slices[kTasks + 1] = {};
  uint64_t handovers = 0;
  std::string stall;
  while (stall.empty() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = Clock::now();
    uint16_t wait[kTasks];
    uint16_t sigs[kTasks];
    uint16_t pri[kTasks];
    TCB_TYP* curr;
    TCB_TYP* best;
    dis_ints();
    for (int i = 0; i < kTasks; ++i) {
      wait[i] = tasks[i].TCB_WAIT;
      sigs[i] = tasks[i].TCB_SIGS;
      pri[i] = tasks[i].TCB_PRI;
      handovers += static_cast<uint16_t>(tasks[i].TCB_SLICES - slices[i]);
      slices[i] = tasks[i].TCB_SLICES;
    }
    handovers += static_cast<uint16_t>(vek_idle_task()->TCB_SLICES - slices[kTasks]);
    slices[kTasks] = vek_idle_task()->TCB_SLICES;
    curr = vek_self();
    best = vek_best_task();
    ena_ints();
    for (int i = 0; i < kTasks; ++i) {
      uint64_t p = progress[i];
      bool ready = wait[i] == 0 && p == seen[i];
      if (ready && !was_ready[i]) ready_since[i] = now;
      was_ready[i] = ready;
      seen[i] = p;
      if (ready && now - ready_since[i] > std::chrono::seconds(1)) {
        char line[400];
        int n = std::snprintf(line, sizeof line,
                              "task %d ready and not run for %.2f s, %.1f s into the run; ", i,
                              std::chrono::duration<double>(now - ready_since[i]).count(),
                              std::chrono::duration<double>(now - start).count());
        for (int j = 0; j < kTasks && n < static_cast<int>(sizeof line); ++j) {
          n += std::snprintf(line + n, sizeof line - n, "[%d pri %u wait %04x sigs %04x]%s%s ", j,
                             pri[j], wait[j], sigs[j], curr == &tasks[j] ? " CURR" : "",
                             best == &tasks[j] ? " BEST" : "");
        }
        if (n < static_cast<int>(sizeof line)) {
          std::snprintf(line + n, sizeof line - n, "%s%s",
                        curr == vek_idle_task() ? " CURR=idle" : "",
                        best == vek_idle_task() ? " BEST=idle" : "");
        }
        stall = line;
        break;
      }
    }
  }
  const double ran = std::chrono::duration<double>(Clock::now() - start).count();
  stop_irq = true;
  irq.join();
  uint64_t waits = 0;
  for (auto& p : progress) waits += p;
  std::printf("stress: %.1f s, %.0f hand-overs/s, %.0f task steps/s, %llu priority raises\n", ran,
              handovers / ran, waits / ran, static_cast<unsigned long long>(pri_changes.load()));
  EXPECT_EQ(stall, "");
  if (!stall.empty()) {
    // The executive is stuck: the tasks cannot be parked; end here.
    std::fflush(stdout);
    std::_Exit(1);
  }
  stop_tasks = true;
  // Ticks end every timed wait; each task then parks on a signal never set.
  vek_test_ticks(20);
}

}  // namespace

// The task executive: fixed-priority tasks, 16-bit signal masks, countdown
// timers and an interrupt entry and exit.
//
// Tasks are fibers (stackful contexts) on one OS thread, the task thread, and
// only one of them runs at a time: the one that holds the executive's single
// "processor". The processor changes hands only inside executive calls, so task
// code between two calls runs alone, exactly as on a single processor without
// time slicing; a hand-over switches the task thread's stack. "Interrupt level"
// is the platform thread (platform/vek_port.h), which runs the tick and the
// device handlers between vek_int_prolog and vek_int_epilog while holding the
// interrupt lock; task code takes the same lock wherever it must run "with
// interrupts disabled" (IntLock, dis_ints/ena_ints). While no task is ready the
// task thread sleeps until interrupt level (or a thread that is no task) makes
// one current.
//
// Invariants, true whenever the executive's lock is free (checked in debug
// builds, where a breach aborts):
// - BEST_TASK is ready, and no ready task is more urgent than it; every place
//   that chooses it anew scans the whole task list from its head.
// - The current task runs on the task thread or is about to be switched in;
//   every other task is switched out inside the executive call that switched
//   it out. No task runs task code while another task is current.
// - Exactly one switch in per hand-over, by the task made current.
// - A ready task more urgent than the current one is handed the processor at
//   the current task's next preemption point (the start of each executive
//   call and the outermost ena_ints); a task never goes on past a
//   preemption point while BEST_TASK is another task. A task switched in by a
//   hand-over looks again before it goes on, since interrupt level may have
//   made a more urgent task ready meanwhile.
// - When the idle task is current and BEST_TASK is not, the hand-over
//   happens at once (outside interrupt level: at the outermost epilog, or in
//   the call that made the task ready).
#pragma once

#include <cstddef>
#include <cstdint>

struct LINK_TYP {
  LINK_TYP* NEXT = nullptr;
  LINK_TYP* PREV = nullptr;
};

struct VekContext;  // the platform side of a task: its stack and saved registers

// One per task. TCB_LINK must stay first: the task list links these records.
struct TCB_TYP {
  LINK_TYP TCB_LINK;
  uint16_t TCB_SLICES = 0;  // times switched in; wraps
  uint16_t TCB_SIGS = 0;    // signals set
  uint16_t TCB_WAIT = 0;    // signals waited on; 0 = ready
  uint16_t TCB_PRI = 0;     // larger is more urgent
  uint16_t TCB_LEDS = 0;    // the task's own indicator word; never touched here
  VekContext* TCB_CTX = nullptr;
  uint32_t TCB_GEN = 0;  // the executive start that defined the task
};

// One per timer. TIM_LINK must stay first.
struct TIM_TYP {
  LINK_TYP TIM_LINK;
  uint16_t TIM_CNT = 0;  // ticks left; 0 = not running
  TCB_TYP* TIM_TCB = nullptr;
  uint16_t TIM_SIGS = 0;
};

using vek_proc = void (*)(uint32_t param);

// Ticks are 4096 / 1,193,182 s.
inline constexpr double kVekTickSeconds = 4096.0 / 1193182.0;
inline constexpr uint16_t kVekPriTop = 0xFFFF;   // a log store append
inline constexpr uint16_t kVekPriQuit = 0xFFFA;  // shutdown

// Starts the executive: the idle task, then P_TCB, which runs at once. The
// stack arguments name the task's stack as on the original processor (its size
// in 16-bit words); the executive maps a stack of its own instead (8 MiB, with
// a guard page). Never returns: the calling thread becomes interrupt level
// (platform/vek_port.h).
[[noreturn]] void vek_init(uint16_t* P_ISTACK, size_t P_ISTKSIZ, TCB_TYP* P_TCB, uint16_t* P_STACK,
                           size_t P_STKSIZ, uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM);
void vek_def_task(TCB_TYP* P_TCB, uint16_t* P_STACK, size_t P_STKSIZ, uint16_t P_PRI,
                  vek_proc P_PROC, uint32_t P_PARAM);

TCB_TYP* vek_self();
uint16_t vek_get_pri();
uint16_t vek_set_pri(uint16_t P_PRI);
uint16_t vek_task_pri(TCB_TYP* P_TCB, uint16_t P_PRI);

uint16_t vek_set_sigs(TCB_TYP* P_TCB, uint16_t P_SIGS);
uint16_t vek_clr_sigs(TCB_TYP* P_TCB, uint16_t P_SIGS);
uint16_t vek_get_sigs(TCB_TYP* P_TCB);
uint16_t vek_wait(uint16_t P_SIGS);
// vek_set_sigs(P_TCB, P_SET) then vek_wait(P_WAIT), as one call: when P_TCB is
// more urgent the caller does not run between the two, so instead of being
// preempted and switched back in only to wait, it waits at once. A requester
// that signals a server task and waits for its answer saves a hand-over.
uint16_t vek_set_sigs_wait(TCB_TYP* P_TCB, uint16_t P_SET, uint16_t P_WAIT);

void vek_def_timer(TIM_TYP* P_TIMER, TCB_TYP* P_TCB, uint16_t P_SIGS);
uint16_t vek_set_timer(TIM_TYP* P_TIMER, uint16_t P_CNT);
uint16_t vek_clr_timer(TIM_TYP* P_TIMER);
uint16_t vek_get_timer(TIM_TYP* P_TIMER);
uint16_t vek_timed_wait(uint16_t P_SIGS, TIM_TYP* P_TIMER, uint16_t P_CNT);
void vek_tick(uint16_t P_TICKS);

// Interrupt entry and exit; they nest. Only the interrupt-level thread calls
// them, and a test's interrupt taken where a task enables interrupts
// (core/vek_test.h).
void vek_int_prolog();
void vek_int_epilog();
int16_t vek_int_level();

// Starts and stops the tick (the platform's periodic source).
void timer_init();
void timer_kill();

// "Interrupts disabled" for task code. Nests; the outermost ena_ints enables.
void dis_ints();
void ena_ints();

class IntLock {
 public:
  IntLock() { dis_ints(); }
  ~IntLock() { ena_ints(); }
  IntLock(const IntLock&) = delete;
  IntLock& operator=(const IntLock&) = delete;
};

// Executive state, for tests and for the screens that show it.
TCB_TYP* vek_best_task();
TCB_TYP* vek_idle_task();
bool vek_timer_running(const TIM_TYP* P_TIMER);
// Number of running timers (NULL_TIMER not counted).
int vek_timer_count();
// Smallest count of the running timers; 0 when none runs.
uint16_t vek_min_timer_count();

// A copy of the executive's state for a watchdog that must work while the
// executive is stuck: it never waits for the processor, and only briefly for the
// interrupt lock (false when the lock stayed held; *out is then untouched).
struct VekPeekTask {
  const TCB_TYP* tcb = nullptr;
  uint16_t pri = 0, wait = 0, sigs = 0, slices = 0;
};
struct VekPeek {
  static constexpr int kMaxTasks = 16;
  VekPeekTask task[kMaxTasks];
  int count = 0;  // tasks in list order, the idle task last
  const TCB_TYP* curr = nullptr;
  const TCB_TYP* best = nullptr;
  int16_t int_level = 0;
  // Counts every hand-over and every executive call at task level: while it
  // stands still no task runs executive code.
  uint64_t progress = 0;
};
bool vek_peek(VekPeek* out);

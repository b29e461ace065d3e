// The task executive on threads with a baton.
//
// How threads stand for tasks: every task is an OS thread that runs only while
// it is CURR_TASK. Handing the processor over means setting CURR_TASK, letting
// go of the executive's lock, waking the new task's thread through its own
// semaphore and putting the old one to sleep on its own; the old thread
// resumes inside the executive call that switched it out, as a task resumes
// after its context switch. The idle task has no thread:
// while it is current no task thread runs and the process sleeps in the
// interrupt-level thread's epoll.
//
// "Interrupts disabled" is the interrupt lock, one mutex that both interrupt
// level and task code take (nesting on the same thread is counted). A task
// thread waiting for the baton releases it, as a context switch restores the
// new task's interrupt flag.
//
// Interrupt-level code only records BEST_TASK. At the outermost epilog the
// processor goes to it at once when no task runs; when one does, it is handed
// over at that task's next executive call (the preemption point at the start of
// each call and at the outermost ena_ints).
#include "core/vek.h"

#include "platform/irq.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <semaphore>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

struct VekContext {
  // Posted once each time the task is made current; its thread takes exactly
  // that post. A semaphore, not a condition variable on the executive's lock,
  // so that the woken thread needs no lock to wake and the hand-over costs
  // one wake-up in the kernel.
  std::counting_semaphore<> made_current{0};
  uint32_t generation = 0;
  std::atomic<uint32_t> handed{0};  // times made current; a waiter watches it while it spins
  // Whether the last wait of each kind was short, so that the next one spins
  // first (own thread only). The kind is the signal mask waited on, or 0 for a
  // task preempted while ready: a task's waits differ by what they wait for
  // (the com task waits microseconds for the next request of a script but
  // milliseconds for the handset's reply), so each kind learns on its own.
  // A kind not seen yet sleeps: it spins only once a wait of it was short.
  struct SpinMemo {
    uint16_t kind = 0;
    bool used = false;
    bool short_wait = false;
  };
  static constexpr unsigned kMemos = 8;
  SpinMemo memo[kMemos];
  unsigned next_memo = 0;
  bool& spin_for(uint16_t kind) {
    for (SpinMemo& m : memo) {
      if (m.used && m.kind == kind) return m.short_wait;
    }
    SpinMemo& m = memo[next_memo++ % kMemos];
    m = SpinMemo{kind, true, false};
    return m.short_wait;
  }
};

namespace {

// Executive state. Threads that were never joined may touch the lock and the
// condition variables until the process ends, so none of it is ever destroyed.
struct VekState {
  std::mutex lock;
  std::condition_variable idle_cv;  // CURR_TASK became the idle task
  LINK_TYP TASK_LIST;
  LINK_TYP TIMER_LIST;
  TIM_TYP NULL_TIMER;
  TCB_TYP KERNEL_TCB;
  TCB_TYP* CURR_TASK = nullptr;
  TCB_TYP* BEST_TASK = nullptr;
  int16_t int_level = 0;
  uint32_t generation = 0;
  int running_timers = 0;
};

VekState& st() {
  static VekState* s = new VekState;
  return *s;
}

thread_local int tl_lock_depth = 0;
thread_local TCB_TYP* tl_task = nullptr;  // the task this thread runs, if any

TCB_TYP* tcb_of(LINK_TYP* l) { return reinterpret_cast<TCB_TYP*>(l); }
TIM_TYP* tim_of(LINK_TYP* l) { return reinterpret_cast<TIM_TYP*>(l); }

void link_before(LINK_TYP* item, LINK_TYP* before) {
  item->NEXT = before;
  item->PREV = before->PREV;
  before->PREV->NEXT = item;
  before->PREV = item;
}

void unlink(LINK_TYP* item) {
  item->PREV->NEXT = item->NEXT;
  item->NEXT->PREV = item->PREV;
  item->NEXT = item->PREV = nullptr;
}

// Inserts tcb in front of the first task whose priority is not above its own.
void insert_by_pri(TCB_TYP* tcb) {
  LINK_TYP* head = &st().TASK_LIST;
  LINK_TYP* l = head->NEXT;
  while (l != head && tcb_of(l)->TCB_PRI > tcb->TCB_PRI) l = l->NEXT;
  link_before(&tcb->TCB_LINK, l);
}

TCB_TYP* first_ready_from(LINK_TYP* l) {
  LINK_TYP* head = &st().TASK_LIST;
  for (; l != head; l = l->NEXT) {
    if (tcb_of(l)->TCB_WAIT == 0) return tcb_of(l);
  }
  return &st().KERNEL_TCB;
}

// True when the calling thread is the running task at task level; only then
// may the executive switch the caller out.
bool at_task_level() {
  VekState& s = st();
  return s.int_level == 0 && tl_task != nullptr && tl_task == s.CURR_TASK;
}

// Makes next current. Its thread is woken now, or, with defer, by the caller
// after it has let go of the lock.
VekContext* hand_to(TCB_TYP* next, bool defer = false) {
  VekState& s = st();
  s.CURR_TASK = next;
  ++next->TCB_SLICES;
  if (next == &s.KERNEL_TCB) {
    s.idle_cv.notify_all();
    return nullptr;
  }
  next->TCB_CTX->handed.fetch_add(1, std::memory_order_release);
  if (defer) return next->TCB_CTX;
  next->TCB_CTX->made_current.release();
  return nullptr;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// A task handed the processor back within 50 us (a request and its answer
// between two tasks, a frame's interrupt) resumes without a sleep and wake-up
// in the kernel. Longer spins make fast exchanges faster but cost a polling
// console more than they save: at 200 us the status screen polling a handset
// at 38400 bit/s took 3% of a core, at 50 us 1.5%. Only
// a task whose last wait of the same kind was that short spins, so waits that
// are long (the main loop's period, keys, a reply over a real serial line)
// sleep at once and an idle or polling console stays light.
constexpr auto kHandoffSpin = std::chrono::microseconds(50);

// Blocks the calling task thread until it is current again. Called with the
// lock held once (tl_lock_depth counts the caller's own nesting). wake, the
// task just made current, is woken once the lock is let go.
void sleep_until_current(std::unique_lock<std::mutex>& held, VekContext* wake = nullptr) {
  VekState& s = st();
  TCB_TYP* self = tl_task;
  VekContext* ctx = self->TCB_CTX;
  uint32_t gen = ctx->generation;
  auto current = [&] { return s.CURR_TASK == self && s.generation == gen; };
  const auto t0 = std::chrono::steady_clock::now();
  bool& spin = ctx->spin_for(self->TCB_WAIT);
  const bool was_current = current();
  const uint32_t handed = ctx->handed.load(std::memory_order_acquire);
  held.unlock();
  if (wake) wake->made_current.release();
  if (spin && !was_current) {
    const auto until = t0 + kHandoffSpin;
    while (ctx->handed.load(std::memory_order_acquire) == handed &&
           std::chrono::steady_clock::now() < until) {
      cpu_relax();
    }
  }
  // Take the post of being made current (it may come just after the count).
  for (;;) {
    ctx->made_current.acquire();
    held.lock();
    if (current()) break;
    held.unlock();  // a post of a hand-over already taken: wait for the next
  }
  if (!was_current) spin = std::chrono::steady_clock::now() - t0 < kHandoffSpin;
}

// vek_sched with the lock held.
void sched() {
  VekState& s = st();
  if (s.BEST_TASK == s.CURR_TASK) return;
  if (!at_task_level()) {
    // Interrupt level, or a thread that is no task: the switch waits for the
    // outermost epilog, except that an idle processor is taken at once.
    if (s.int_level == 0 && s.CURR_TASK == &s.KERNEL_TCB) hand_to(s.BEST_TASK);
    return;
  }
  VekContext* wake = hand_to(s.BEST_TASK, true);
  std::unique_lock<std::mutex> held(s.lock, std::adopt_lock);
  sleep_until_current(held, wake);
  held.release();
}

// The preemption point: a task made best at interrupt level takes over here.
void preempt_point() {
  if (at_task_level() && st().BEST_TASK != st().CURR_TASK) sched();
}

class Locked {
 public:
  Locked() {
    if (tl_lock_depth++ == 0) {
      st().lock.lock();
      preempt_point();
    }
  }
  ~Locked() {
    if (--tl_lock_depth == 0) st().lock.unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

uint16_t set_sigs_locked(TCB_TYP* tcb, uint16_t sigs) {
  VekState& s = st();
  uint16_t old = tcb->TCB_SIGS;
  tcb->TCB_SIGS |= sigs;
  if (tcb->TCB_WAIT & sigs) {
    tcb->TCB_WAIT = 0;
    if (tcb->TCB_PRI >= s.BEST_TASK->TCB_PRI) {
      s.BEST_TASK = tcb;
      sched();
    }
  }
  return old;
}

uint16_t clr_sigs_locked(TCB_TYP* tcb, uint16_t sigs) {
  uint16_t old = tcb->TCB_SIGS;
  tcb->TCB_SIGS &= static_cast<uint16_t>(~sigs);
  return old;
}

void timer_unlink(TIM_TYP* t) {
  unlink(&t->TIM_LINK);
  --st().running_timers;
}

void reset_state() {
  VekState& s = st();
  ++s.generation;
  s.int_level = 0;
  s.TASK_LIST.NEXT = s.TASK_LIST.PREV = &s.TASK_LIST;
  s.TIMER_LIST.NEXT = s.TIMER_LIST.PREV = &s.TIMER_LIST;
  s.NULL_TIMER = TIM_TYP{};
  link_before(&s.NULL_TIMER.TIM_LINK, &s.TIMER_LIST);
  s.running_timers = 0;
  s.KERNEL_TCB = TCB_TYP{};
  link_before(&s.KERNEL_TCB.TCB_LINK, &s.TASK_LIST);
  s.CURR_TASK = s.BEST_TASK = &s.KERNEL_TCB;
}

// A task body that returns leaves the task list; the processor goes on to the
// most urgent ready task.
void task_thread(TCB_TYP* tcb, vek_proc proc, uint32_t param) {
  tl_task = tcb;
  {
    std::unique_lock<std::mutex> held(st().lock);
    sleep_until_current(held);
  }
  proc(param);
  VekState& s = st();
  std::unique_lock<std::mutex> held(s.lock);
  if (s.CURR_TASK != tcb) return;
  unlink(&tcb->TCB_LINK);
  s.BEST_TASK = first_ready_from(s.TASK_LIST.NEXT);
  hand_to(s.BEST_TASK);
}

}  // namespace

// Hooks for the platform's tickless tick, called with the lock held around
// every vek_set_timer: before, to deliver the ticks that have passed since the
// last delivery (so that they do not count against the new timer); after, to
// wake interrupt level in time for the earliest expiry.
void (*vek_timer_before_set_hook)() = nullptr;
void (*vek_timer_after_set_hook)() = nullptr;

void dis_ints() {
  if (tl_lock_depth++ == 0) st().lock.lock();
}

void ena_ints() {
  if (tl_lock_depth == 1) preempt_point();
  if (--tl_lock_depth == 0) st().lock.unlock();
}

void vek_reset_for_start() {
  std::lock_guard<std::mutex> g(st().lock);
  reset_state();
}

void vek_init(uint16_t*, size_t, TCB_TYP* P_TCB, uint16_t* P_STACK, size_t P_STKSIZ,
              uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM) {
  vek_reset_for_start();
  vek_def_task(P_TCB, P_STACK, P_STKSIZ, P_PRI, P_PROC, P_PARAM);
  irq_run();
}

void vek_def_task(TCB_TYP* P_TCB, uint16_t*, size_t, uint16_t P_PRI, vek_proc P_PROC,
                  uint32_t P_PARAM) {
  Locked lock;
  VekState& s = st();
  P_TCB->TCB_SLICES = 0;
  P_TCB->TCB_SIGS = 0;
  P_TCB->TCB_WAIT = 0;
  P_TCB->TCB_PRI = P_PRI;
  P_TCB->TCB_CTX = new VekContext;  // lives as long as the thread may
  P_TCB->TCB_CTX->generation = s.generation;
  insert_by_pri(P_TCB);
  std::thread(task_thread, P_TCB, P_PROC, P_PARAM).detach();
  if (P_PRI >= s.BEST_TASK->TCB_PRI) {
    s.BEST_TASK = P_TCB;
    sched();
  }
}

TCB_TYP* vek_self() {
  Locked lock;
  return st().CURR_TASK;
}

uint16_t vek_get_pri() {
  Locked lock;
  return st().CURR_TASK->TCB_PRI;
}

uint16_t vek_task_pri(TCB_TYP* P_TCB, uint16_t P_PRI) {
  Locked lock;
  VekState& s = st();
  uint16_t old = P_TCB->TCB_PRI;
  unlink(&P_TCB->TCB_LINK);
  P_TCB->TCB_PRI = P_PRI;
  insert_by_pri(P_TCB);
  TCB_TYP* best = first_ready_from(s.TASK_LIST.NEXT);
  if (best != s.BEST_TASK) {
    s.BEST_TASK = best;
    sched();
  }
  return old;
}

uint16_t vek_set_pri(uint16_t P_PRI) {
  Locked lock;
  return vek_task_pri(st().CURR_TASK, P_PRI);
}

uint16_t vek_set_sigs(TCB_TYP* P_TCB, uint16_t P_SIGS) {
  Locked lock;
  return set_sigs_locked(P_TCB, P_SIGS);
}

uint16_t vek_clr_sigs(TCB_TYP* P_TCB, uint16_t P_SIGS) {
  Locked lock;
  return clr_sigs_locked(P_TCB, P_SIGS);
}

uint16_t vek_get_sigs(TCB_TYP* P_TCB) {
  Locked lock;
  return P_TCB->TCB_SIGS;
}

uint16_t vek_wait(uint16_t P_SIGS) {
  Locked lock;
  VekState& s = st();
  TCB_TYP* self = s.CURR_TASK;
  if (!at_task_level()) {
    std::fprintf(stderr, "vek_wait outside a task\n");
    std::abort();
  }
  if (self->TCB_SIGS & P_SIGS) {
    self->TCB_WAIT = 0;
    return self->TCB_SIGS;
  }
  self->TCB_WAIT = P_SIGS;
  // From the head, not from self: a more urgent task made ready at interrupt
  // level may still wait for its preemption, and it must not be passed over.
  s.BEST_TASK = first_ready_from(s.TASK_LIST.NEXT);
  sched();
  return self->TCB_SIGS;
}

void vek_def_timer(TIM_TYP* P_TIMER, TCB_TYP* P_TCB, uint16_t P_SIGS) {
  Locked lock;
  if (P_TIMER->TIM_CNT != 0 && P_TIMER->TIM_LINK.NEXT != nullptr) timer_unlink(P_TIMER);
  P_TIMER->TIM_CNT = 0;
  P_TIMER->TIM_TCB = P_TCB;
  P_TIMER->TIM_SIGS = P_SIGS;
}

uint16_t vek_set_timer(TIM_TYP* P_TIMER, uint16_t P_CNT) {
  Locked lock;
  VekState& s = st();
  if (vek_timer_before_set_hook) vek_timer_before_set_hook();
  uint16_t old = P_TIMER->TIM_CNT;
  if (old == 0) {
    // Newest first, in front of whatever heads the list.
    link_before(&P_TIMER->TIM_LINK, s.TIMER_LIST.NEXT);
    ++s.running_timers;
  }
  P_TIMER->TIM_CNT = P_CNT;
  if (P_CNT != 0) {
    clr_sigs_locked(P_TIMER->TIM_TCB, P_TIMER->TIM_SIGS);
  } else {
    timer_unlink(P_TIMER);
    set_sigs_locked(P_TIMER->TIM_TCB, P_TIMER->TIM_SIGS);
  }
  if (vek_timer_after_set_hook) vek_timer_after_set_hook();
  return old;
}

uint16_t vek_clr_timer(TIM_TYP* P_TIMER) {
  Locked lock;
  uint16_t old = P_TIMER->TIM_CNT;
  P_TIMER->TIM_CNT = 0;
  if (old != 0) timer_unlink(P_TIMER);
  return old;
}

uint16_t vek_get_timer(TIM_TYP* P_TIMER) {
  Locked lock;
  return P_TIMER->TIM_CNT;
}

uint16_t vek_timed_wait(uint16_t P_SIGS, TIM_TYP* P_TIMER, uint16_t P_CNT) {
  Locked lock;
  vek_set_timer(P_TIMER, P_CNT);
  return vek_wait(P_SIGS);
}

void vek_tick(uint16_t P_TICKS) {
  Locked lock;
  VekState& s = st();
  LINK_TYP* l = s.TIMER_LIST.NEXT;
  for (;;) {
    TIM_TYP* t = tim_of(l);
    if (t->TIM_CNT > P_TICKS) {
      t->TIM_CNT = static_cast<uint16_t>(t->TIM_CNT - P_TICKS);
      l = l->NEXT;
      continue;
    }
    t->TIM_CNT = 0;
    if (t == &s.NULL_TIMER) break;
    LINK_TYP* next = l->NEXT;
    timer_unlink(t);
    set_sigs_locked(t->TIM_TCB, t->TIM_SIGS);
    l = next;
  }
}

void vek_int_prolog() {
  dis_ints();
  --st().int_level;
}

void vek_int_epilog() {
  VekState& s = st();
  VekContext* wake = nullptr;
  if (++s.int_level == 0 && s.CURR_TASK == &s.KERNEL_TCB && s.BEST_TASK != s.CURR_TASK) {
    wake = hand_to(s.BEST_TASK, true);
  }
  // The interrupt thread is no task: leaving the lock is no preemption point.
  if (--tl_lock_depth == 0) s.lock.unlock();
  // A context outlives its thread's task, so it may be touched after unlocking.
  if (wake) wake->made_current.release();
}

int16_t vek_int_level() {
  Locked lock;
  return st().int_level;
}

TCB_TYP* vek_best_task() {
  Locked lock;
  return st().BEST_TASK;
}

TCB_TYP* vek_idle_task() { return &st().KERNEL_TCB; }

bool vek_timer_running(const TIM_TYP* P_TIMER) {
  Locked lock;
  return P_TIMER->TIM_CNT != 0;
}

int vek_timer_count() {
  Locked lock;
  return st().running_timers;
}

uint16_t vek_min_timer_count() {
  Locked lock;
  VekState& s = st();
  uint16_t least = 0;
  for (LINK_TYP* l = s.TIMER_LIST.NEXT; tim_of(l) != &s.NULL_TIMER; l = l->NEXT) {
    uint16_t c = tim_of(l)->TIM_CNT;
    if (least == 0 || c < least) least = c;
  }
  return least;
}

// Waits (up to timeout_ms) until the idle task is current. For the virtual
// clock and for the platform's shutdown path.
bool vek_wait_idle(int timeout_ms) {
  VekState& s = st();
  std::unique_lock<std::mutex> held(s.lock);
  return s.idle_cv.wait_for(held, std::chrono::milliseconds(timeout_ms), [&] {
    return s.CURR_TASK == &s.KERNEL_TCB && s.BEST_TASK == &s.KERNEL_TCB;
  });
}

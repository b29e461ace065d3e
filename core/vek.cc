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

#include "platform/vek_port.h"

#include <pthread.h>
#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

struct VekContext {
  // Posted exactly once each time the task is made current; its thread takes
  // exactly that post. A POSIX semaphore: the woken thread needs no lock to
  // wake, the hand-over costs one wake-up in the kernel, and a waiter sleeps
  // at once (no spinning or yielding before it sleeps).
  sem_t made_current;
  uint32_t generation = 0;
  // Hand-overs to this task (made current) and the posts its thread took,
  // both under the lock; they differ by one only while the task is current
  // and its thread has not yet woken.
  uint32_t owed = 0;
  uint32_t taken = 0;

  VekContext() { sem_init(&made_current, 0, 0); }
  void post() { sem_post(&made_current); }
  void take() {
    while (sem_wait(&made_current) != 0) {
      // EINTR: a signal handler ran; wait on.
    }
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
  uint64_t progress = 0;  // see VekPeek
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

// The first ready task of the whole list: the most urgent one (the idle task,
// last, is always ready). Every place that chooses BEST_TASK anew scans from
// the head: the task that waits need not be the most urgent ready one, since
// a preemption made at interrupt level may still be pending.
TCB_TYP* most_urgent_ready() {
  LINK_TYP* head = &st().TASK_LIST;
  for (LINK_TYP* l = head->NEXT; l != head; l = l->NEXT) {
    if (tcb_of(l)->TCB_WAIT == 0) return tcb_of(l);
  }
  return &st().KERNEL_TCB;
}

#ifndef NDEBUG
[[noreturn]] void vek_broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: executive invariant broken: %s\n", file, line, what);
  std::abort();
}
#define VEK_CHECK(cond, what)                          \
  do {                                                 \
    if (!(cond)) vek_broken(what, __FILE__, __LINE__); \
  } while (0)
#else
#define VEK_CHECK(cond, what) \
  do {                        \
  } while (0)
#endif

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
  ++s.progress;
  if (next == &s.KERNEL_TCB) {
    s.idle_cv.notify_all();
    return nullptr;
  }
  ++next->TCB_CTX->owed;
  if (defer) return next->TCB_CTX;
  next->TCB_CTX->post();
  return nullptr;
}

// Blocks the calling task thread until it is current again. Called with the
// lock held once (tl_lock_depth counts the caller's own nesting). wake, the
// task just made current, is woken once the lock is let go.
void sleep_until_current(std::unique_lock<std::mutex>& held, VekContext* wake = nullptr) {
  VekState& s = st();
  TCB_TYP* self = tl_task;
  VekContext* ctx = self->TCB_CTX;
  const uint32_t gen = ctx->generation;
  held.unlock();
  if (wake) wake->post();
  for (;;) {
    ctx->take();
    held.lock();
    if (s.CURR_TASK == self && s.generation == gen) break;
    // Only a thread of an executive that was reset since gets here: it was
    // posted for the old run and waits for ever.
    held.unlock();
  }
  ++ctx->taken;
  VEK_CHECK(ctx->taken == ctx->owed, "a task thread took a post that was not its hand-over");
}

// vek_sched with the lock held. At task level the caller hands the processor
// over and sleeps; once it is current again it looks again, because interrupt
// level may have made a more urgent task ready while its thread was waking
// (the switch to it was left to this task's next executive call, which is
// now).
void sched() {
  VekState& s = st();
  while (s.BEST_TASK != s.CURR_TASK) {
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
}

// The preemption point: a task made best at interrupt level takes over here.
void preempt_point() {
  if (at_task_level() && st().BEST_TASK != st().CURR_TASK) sched();
}

// The invariants of vek.h, checked with the lock held wherever it is let go
// (debug builds only).
void check_invariants() {
#ifndef NDEBUG
  VekState& s = st();
  if (s.BEST_TASK == nullptr) return;  // not started: interrupts disabled, nothing more
  VEK_CHECK(s.BEST_TASK->TCB_WAIT == 0, "BEST_TASK waits");
  VEK_CHECK(
      s.BEST_TASK == most_urgent_ready() || s.BEST_TASK->TCB_PRI == most_urgent_ready()->TCB_PRI,
      "a ready task is more urgent than BEST_TASK");
  VEK_CHECK(s.int_level != 0 || s.CURR_TASK != &s.KERNEL_TCB || s.BEST_TASK == &s.KERNEL_TCB,
            "the idle task holds the processor while a task is ready");
  LINK_TYP* head = &s.TASK_LIST;
  for (LINK_TYP* l = head->NEXT; l != head; l = l->NEXT) {
    TCB_TYP* t = tcb_of(l);
    if (t == &s.KERNEL_TCB) continue;
    uint32_t unwoken = t->TCB_CTX->owed - t->TCB_CTX->taken;
    VEK_CHECK(unwoken == 0 || (unwoken == 1 && t == s.CURR_TASK),
              "a hand-over is not taken by exactly the current task's thread");
  }
  if (tl_task != nullptr && tl_task->TCB_CTX->generation == s.generation && s.int_level == 0) {
    VEK_CHECK(tl_task == s.CURR_TASK, "a task thread runs while another task is current");
  }
#endif
}

class Locked {
 public:
  Locked() {
    if (tl_lock_depth++ == 0) {
      st().lock.lock();
      if (tl_task != nullptr) ++st().progress;
      preempt_point();
      VEK_CHECK(!at_task_level() || st().BEST_TASK == st().CURR_TASK,
                "a task goes on past a preemption point with a more urgent task ready");
    }
  }
  ~Locked() {
    if (--tl_lock_depth == 0) {
      check_invariants();
      st().lock.unlock();
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Sets the signals; a task made ready that is at least as urgent as
// BEST_TASK becomes BEST_TASK. With switch_now the processor goes to it here.
uint16_t set_sigs_locked(TCB_TYP* tcb, uint16_t sigs, bool switch_now = true) {
  VekState& s = st();
  uint16_t old = tcb->TCB_SIGS;
  tcb->TCB_SIGS |= sigs;
  if (tcb->TCB_WAIT & sigs) {
    tcb->TCB_WAIT = 0;
    if (tcb->TCB_PRI >= s.BEST_TASK->TCB_PRI) {
      s.BEST_TASK = tcb;
      if (switch_now) sched();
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
  pthread_setname_np(pthread_self(), "kv-task");
  {
    std::unique_lock<std::mutex> held(st().lock);
    sleep_until_current(held);
  }
  proc(param);
  VekState& s = st();
  std::unique_lock<std::mutex> held(s.lock);
  if (s.CURR_TASK != tcb) return;
  unlink(&tcb->TCB_LINK);
  s.BEST_TASK = most_urgent_ready();
  hand_to(s.BEST_TASK);
}

}  // namespace

// The tickless tick's hooks (platform/vek_port.h).
void (*vek_timer_before_set_hook)() = nullptr;
void (*vek_timer_after_set_hook)() = nullptr;

void dis_ints() {
  if (tl_lock_depth++ == 0) st().lock.lock();
}

void ena_ints() {
  if (tl_lock_depth == 1) preempt_point();
  if (--tl_lock_depth == 0) {
    check_invariants();
    st().lock.unlock();
  }
}

void vek_reset_for_start() {
  std::lock_guard<std::mutex> g(st().lock);
  reset_state();
}

void vek_init(uint16_t*, size_t, TCB_TYP* P_TCB, uint16_t* P_STACK, size_t P_STKSIZ, uint16_t P_PRI,
              vek_proc P_PROC, uint32_t P_PARAM) {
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
  s.BEST_TASK = most_urgent_ready();
  sched();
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

namespace {

// vek_wait with the lock held. A switch already asked for (BEST_TASK not the
// caller) is taken here too, also when the signals are set.
uint16_t wait_locked(uint16_t P_SIGS) {
  VekState& s = st();
  TCB_TYP* self = s.CURR_TASK;
  if (!at_task_level()) {
    std::fprintf(stderr, "vek_wait outside a task\n");
    std::abort();
  }
  if (self->TCB_SIGS & P_SIGS) {
    self->TCB_WAIT = 0;
    sched();
    return self->TCB_SIGS;
  }
  self->TCB_WAIT = P_SIGS;
  s.BEST_TASK = most_urgent_ready();
  sched();
  return self->TCB_SIGS;
}

}  // namespace

uint16_t vek_wait(uint16_t P_SIGS) {
  Locked lock;
  return wait_locked(P_SIGS);
}

uint16_t vek_set_sigs_wait(TCB_TYP* P_TCB, uint16_t P_SET, uint16_t P_WAIT) {
  Locked lock;
  set_sigs_locked(P_TCB, P_SET, false);
  return wait_locked(P_WAIT);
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
  if (--tl_lock_depth == 0) {
    check_invariants();
    s.lock.unlock();
  }
  // A context outlives its thread's task, so it may be touched after unlocking.
  if (wake) wake->post();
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

bool vek_peek(VekPeek* out) {
  VekState& s = st();
  std::unique_lock<std::mutex> held(s.lock, std::defer_lock);
  for (int i = 0; i < 100 && !held.try_lock(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!held.owns_lock() || s.BEST_TASK == nullptr) return false;
  VekPeek p;
  LINK_TYP* head = &s.TASK_LIST;
  for (LINK_TYP* l = head->NEXT; l != head && p.count < VekPeek::kMaxTasks; l = l->NEXT) {
    const TCB_TYP* t = tcb_of(l);
    p.task[p.count++] = {t, t->TCB_PRI, t->TCB_WAIT, t->TCB_SIGS, t->TCB_SLICES};
  }
  p.curr = s.CURR_TASK;
  p.best = s.BEST_TASK;
  p.int_level = s.int_level;
  p.progress = s.progress;
  *out = p;
  return true;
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

// The task executive on one task thread: every task is a fiber (a stackful
// context of its own) on that thread, and only the current one runs.
//
// Handing the processor over means setting CURR_TASK, letting go of the
// executive's lock and switching the task thread from the old task's stack to
// the new one's; the old task resumes inside the executive call that switched
// it out, as a task resumes after its context switch. A hand-over between
// tasks costs no system call and no kernel switch. The task thread's own stack
// is the idle task's: while it is current the task thread sleeps on one
// semaphore, posted by whoever makes a task current from outside (interrupt
// level's outermost epilog, or a thread that is no task).
//
// "Interrupts disabled" is the interrupt lock, one mutex that both interrupt
// level and task code take (nesting is counted per task). A task switched out
// lets go of it and takes it again once switched back in, as a context switch
// restores the new task's interrupt flag.
//
// Interrupt-level code only records BEST_TASK. At the outermost epilog the
// processor goes to it at once when no task runs; when one does, it is handed
// over at that task's next executive call (the preemption point at the start of
// each call and at the outermost ena_ints).
#include "core/vek.h"

#include "platform/vek_port.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VEK_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VEK_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define VEK_TSAN 1
#endif
#endif
#if VEK_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if VEK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

#if !defined(__x86_64__)
#error "the executive's context switch is written for x86-64"
#endif

// Saves the callee-saved registers and the floating-point control words on
// the current stack, stores the stack pointer in *save_sp, and resumes the
// context whose stack pointer is next_sp. A new context starts in
// vek_ctx_start, which calls the function in r12 with the argument in rbx.
extern "C" void vek_ctx_switch(void** save_sp, void* next_sp);
extern "C" void vek_ctx_start();
asm(R"(
  .text
  .globl vek_ctx_switch
  .hidden vek_ctx_switch
  .type vek_ctx_switch, @function
vek_ctx_switch:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size vek_ctx_switch, .-vek_ctx_switch

  .globl vek_ctx_start
  .hidden vek_ctx_start
  .type vek_ctx_start, @function
vek_ctx_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %rbx, %rdi
  callq *%r12
  ud2
  .cfi_endproc
  .size vek_ctx_start, .-vek_ctx_start
)");

struct VekContext {
  void* sp = nullptr;  // the saved stack pointer while switched out
  // The usable stack, above a guard page; the task thread's own for the idle
  // task.
  char* stack = nullptr;
  size_t stack_size = 0;
  char* mapping = nullptr;  // what to unmap; null for the idle task's
  size_t mapping_size = 0;
  TCB_TYP* tcb = nullptr;
  vek_proc proc = nullptr;
  uint32_t param = 0;
  uint32_t generation = 0;
  // Hand-overs to this task (made current) and the times it was switched in,
  // both under the lock; they differ by one only while the task is current
  // and not yet switched in.
  uint32_t owed = 0;
  uint32_t taken = 0;
  // What is the task's own while it is switched out.
  int lock_depth = 0;
  int saved_errno = 0;
  void* tsan_fiber = nullptr;
};

namespace {

// A task's stack: as large as a thread's default stack, more under the
// sanitizers, whose instrumented frames are larger. Only the pages touched are
// ever backed by memory.
#if VEK_ASAN || VEK_TSAN
constexpr size_t kStackBytes = size_t{32} << 20;
#else
constexpr size_t kStackBytes = size_t{8} << 20;
#endif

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
  // The task thread.
  bool thread_started = false;
  bool thread_sleeps = false;  // in the idle task, waiting for wake
  sem_t wake;                  // posted once each time thread_sleeps is cleared
  VekContext idle_ctx;
  std::vector<VekContext*> live;  // the tasks of this start
  std::vector<VekContext*> dead;  // ended, or of an earlier start: freed by the idle task

  VekState() { sem_init(&wake, 0, 0); }
};

VekState& st() {
  static VekState* s = new VekState;
  return *s;
}

// On the task thread: the nesting of the running task's lock and the context
// running (null in the idle task). Other threads: their own nesting, no context.
thread_local int tl_lock_depth = 0;
thread_local VekContext* tl_ctx = nullptr;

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

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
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

// True when the caller is the running task at task level; only then may the
// executive switch the caller out.
bool at_task_level() {
  VekState& s = st();
  return s.int_level == 0 && tl_ctx != nullptr && tl_ctx->tcb == s.CURR_TASK &&
         tl_ctx->generation == s.generation;
}

// Makes next current. True when the task thread sleeps in the idle task and
// must be woken (the caller posts wake, once).
bool hand_to(TCB_TYP* next) {
  VekState& s = st();
  s.CURR_TASK = next;
  ++next->TCB_SLICES;
  ++s.progress;
  if (next == &s.KERNEL_TCB) {
    s.idle_cv.notify_all();
    return false;
  }
  ++next->TCB_CTX->owed;
  if (!s.thread_sleeps) return false;
  s.thread_sleeps = false;
  return true;
}

void wake_task_thread() { sem_post(&st().wake); }

// Moves the task thread from the stack of from to that of to. Called without
// the lock. With ends, from never runs again.
void switch_stacks(VekContext* from, VekContext* to, bool ends = false) {
#if VEK_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(ends ? nullptr : &fake_stack, to->stack, to->stack_size);
#else
  (void)ends;
#endif
#if VEK_TSAN
  __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
  vek_ctx_switch(&from->sp, to->sp);
#if VEK_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
}

VekContext* ctx_of(TCB_TYP* tcb) { return tcb == &st().KERNEL_TCB ? &st().idle_ctx : tcb->TCB_CTX; }

// Frees the contexts of tasks that ended or belong to an earlier start. With
// the lock held, in the idle task or in a task just switched in: none of their
// stacks is in use.
void free_dead() {
  VekState& s = st();
  for (VekContext* c : s.dead) {
#if VEK_TSAN
    __tsan_destroy_fiber(c->tsan_fiber);
#endif
#if VEK_ASAN
    // The frames still on the stack (above its saved stack pointer) must not
    // poison what is mapped there next.
    char* live = std::max(c->stack, static_cast<char*>(c->sp) - 256);
    __asan_unpoison_memory_region(live, static_cast<size_t>(c->stack + c->stack_size - live));
#endif
    munmap(c->mapping, c->mapping_size);
    delete c;
  }
  s.dead.clear();
}

// A task switched in, with the lock held: it takes back what is its own. A
// task of an earlier start (the executive was reset while it was being
// switched in) never runs again.
void switched_in(VekContext* self) {
  VekState& s = st();
  tl_ctx = self;
  tl_lock_depth = self->lock_depth;
  errno = self->saved_errno;
  if (s.CURR_TASK != self->tcb || self->generation != s.generation) {
    s.lock.unlock();
    switch_stacks(self, &s.idle_ctx, true);
    std::abort();  // nothing switches back to it
  }
  ++self->taken;
  VEK_CHECK(self->taken == self->owed, "a task was switched in without its hand-over");
  if (!s.dead.empty()) free_dead();
}

// At task level, with the lock held: hands the processor to next and switches
// the caller out. Returns once the caller is current again, the lock held as
// before.
void switch_out(TCB_TYP* next) {
  VekState& s = st();
  VekContext* self = tl_ctx;
  hand_to(next);  // the task thread is this one: awake
  self->lock_depth = tl_lock_depth;
  self->saved_errno = errno;
  s.lock.unlock();
  switch_stacks(self, ctx_of(next));
  s.lock.lock();
  switched_in(self);
}

// vek_sched with the lock held. At task level the caller hands the processor
// over; once it is current again it looks again, because interrupt level may
// have made a more urgent task ready in the meantime (the switch to it was
// left to this task's next executive call, which is now).
void sched() {
  VekState& s = st();
  while (s.BEST_TASK != s.CURR_TASK) {
    if (!at_task_level()) {
      // Interrupt level, or a thread that is no task: the switch waits for the
      // outermost epilog, except that an idle processor is taken at once.
      if (s.int_level == 0 && s.CURR_TASK == &s.KERNEL_TCB && hand_to(s.BEST_TASK)) {
        wake_task_thread();
      }
      return;
    }
    switch_out(s.BEST_TASK);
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
              "a hand-over is not taken by exactly the current task");
  }
  if (tl_ctx != nullptr && tl_ctx->generation == s.generation && s.int_level == 0) {
    VEK_CHECK(tl_ctx->tcb == s.CURR_TASK, "a task runs while another task is current");
  }
#endif
}

class Locked {
 public:
  Locked() {
    if (tl_lock_depth++ == 0) {
      st().lock.lock();
      if (tl_ctx != nullptr) ++st().progress;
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
  // A task of an earlier start (its stack freed) is never made ready again.
  if ((tcb->TCB_WAIT & sigs) && tcb->TCB_GEN == s.generation) {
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

// The tasks of an earlier start never run again: the idle task frees them.
void reset_state() {
  VekState& s = st();
  ++s.generation;
  s.dead.insert(s.dead.end(), s.live.begin(), s.live.end());
  s.live.clear();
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

// Where a task starts, on its own stack: once switched in it runs its body. A
// body that returns leaves the task list; the processor goes on to the most
// urgent ready task.
[[noreturn]] void task_main(VekContext* self) {
#if VEK_ASAN
  __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
  VekState& s = st();
  s.lock.lock();
  switched_in(self);
  s.lock.unlock();
  tl_lock_depth = 0;
  self->proc(self->param);
  s.lock.lock();
  VekContext* next = &s.idle_ctx;
  if (s.CURR_TASK == self->tcb && self->generation == s.generation) {
    unlink(&self->tcb->TCB_LINK);
    s.live.erase(std::find(s.live.begin(), s.live.end(), self));
    s.dead.push_back(self);
    s.BEST_TASK = most_urgent_ready();
    hand_to(s.BEST_TASK);
    next = ctx_of(s.BEST_TASK);
  }
  s.lock.unlock();
  switch_stacks(self, next, true);
  std::abort();  // nothing switches back to it
}

VekContext* new_context(TCB_TYP* tcb, vek_proc proc, uint32_t param) {
  const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* c = new VekContext;
  c->mapping_size = guard + kStackBytes;
  void* m = mmap(nullptr, c->mapping_size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) die("kv: task stack");
  c->mapping = static_cast<char*>(m);
  if (mprotect(c->mapping, guard, PROT_NONE) != 0) die("kv: task stack guard");
  c->stack = c->mapping + guard;
  c->stack_size = kStackBytes;
  c->tcb = tcb;
  c->proc = proc;
  c->param = param;
  c->generation = st().generation;
  // The first switch in "returns" into vek_ctx_start with rbx = c and
  // r12 = task_main, 16-byte aligned as at a call.
  auto* top = reinterpret_cast<uint64_t*>(c->stack + c->stack_size);
  top[-1] = reinterpret_cast<uint64_t>(&vek_ctx_start);
  top[-2] = 0;  // rbp: the end of the frame chain
  top[-3] = reinterpret_cast<uint64_t>(c);
  top[-4] = reinterpret_cast<uint64_t>(&task_main);
  top[-5] = top[-6] = top[-7] = 0;              // r13, r14, r15
  top[-8] = 0x1F80 | (uint64_t{0x037F} << 32);  // MXCSR and x87 control word at start
  c->sp = &top[-8];
#if VEK_TSAN
  c->tsan_fiber = __tsan_create_fiber(0);
#endif
  return c;
}

// The task thread: the idle task on the thread's own stack. While a task is
// current it switches to it; while none is, it sleeps.
void task_thread() {
  pthread_setname_np(pthread_self(), "kv-task");
  VekState& s = st();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* lo = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &lo, &size);
    s.idle_ctx.stack = static_cast<char*>(lo);
    s.idle_ctx.stack_size = size;
    pthread_attr_destroy(&attr);
  }
#if VEK_TSAN
  s.idle_ctx.tsan_fiber = __tsan_get_current_fiber();
#endif
  s.lock.lock();
  for (;;) {
    tl_ctx = nullptr;
    tl_lock_depth = 0;
    free_dead();
    if (s.CURR_TASK == &s.KERNEL_TCB) {
      s.thread_sleeps = true;
      s.lock.unlock();
      while (sem_wait(&s.wake) != 0) {
        // EINTR: a signal handler ran; wait on.
      }
      s.lock.lock();
      continue;
    }
    VekContext* next = s.CURR_TASK->TCB_CTX;
    s.lock.unlock();
    switch_stacks(&s.idle_ctx, next);
    s.lock.lock();
  }
}

}  // namespace

// The tickless tick's hooks (platform/vek_port.h).
void (*vek_timer_before_set_hook)() = nullptr;
void (*vek_timer_after_set_hook)() = nullptr;
// The test seam at the outermost ena_ints (platform/vek_port.h).
std::atomic<void (*)()> vek_ints_enabled_hook{nullptr};

void dis_ints() {
  if (tl_lock_depth++ == 0) st().lock.lock();
}

void ena_ints() {
  if (tl_lock_depth == 1) preempt_point();
  if (--tl_lock_depth == 0) {
    check_invariants();
    st().lock.unlock();
    if (auto* hook = vek_ints_enabled_hook.load(std::memory_order_acquire)) {
      if (tl_ctx != nullptr) hook();
    }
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
  P_TCB->TCB_GEN = s.generation;
  P_TCB->TCB_CTX = new_context(P_TCB, P_PROC, P_PARAM);
  s.live.push_back(P_TCB->TCB_CTX);
  insert_by_pri(P_TCB);
  if (!s.thread_started) {
    s.thread_started = true;
    std::thread(task_thread).detach();
  }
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
  bool wake = false;
  if (++s.int_level == 0 && s.CURR_TASK == &s.KERNEL_TCB && s.BEST_TASK != s.CURR_TASK) {
    wake = hand_to(s.BEST_TASK);
  }
  // The interrupt thread is no task: leaving the lock is no preemption point.
  if (--tl_lock_depth == 0) {
    check_invariants();
    s.lock.unlock();
  }
  if (wake) wake_task_thread();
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

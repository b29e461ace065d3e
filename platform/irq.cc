// Interrupt level: one thread that sleeps in epoll on the tick's timer
// descriptor, the devices' descriptors, a signal descriptor and a wake-up
// event, and runs each handler between vek_int_prolog and vek_int_epilog.
#include "platform/irq.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "core/vek.h"
#include "platform/exit.h"
#include "platform/tick_clock.h"
#include "platform/vek_port.h"

namespace {

struct FdSource {
  int fd;
  irq_handler handler;
  void* ctx;
  std::atomic<bool> live{true};
};

struct Periodic {
  int period_ms;
  irq_periodic fn;
  void* ctx;
  int64_t next_ns;
};

struct SignalSource {
  int signo;
  irq_signal fn;
};

// Never destroyed: device handlers and task threads may still use it while
// the process exits.
struct IrqState {
  std::mutex m;  // the registries below; not the interrupt lock
  int epfd = -1;
  int tick_fd = -1;
  int wake_fd = -1;
  int sig_fd = -1;
  std::vector<FdSource*> fds;  // never freed: an epoll event may still name one
  std::vector<Periodic> periodic;
  std::vector<SignalSource> signals;
  std::atomic<bool> running{false};
  std::thread::id thread;
  std::atomic<int> exit_status{-1};
  // The tick, guarded by the interrupt lock.
  bool tick_on = false;
  TickClock clock;
  uint64_t armed_tick = 0;  // tick number the descriptor is armed for; 0 = none
};

IrqState& irq() {
  static IrqState* s = new IrqState;
  return *s;
}

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void die(const char* what) {
  std::perror(what);
  std::abort();
}

void setup() {
  IrqState& s = irq();
  std::lock_guard<std::mutex> g(s.m);
  if (s.epfd >= 0) return;
  s.epfd = epoll_create1(EPOLL_CLOEXEC);
  s.tick_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.epfd < 0 || s.tick_fd < 0 || s.wake_fd < 0) die("kv: interrupt level");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &s.tick_fd;
  epoll_ctl(s.epfd, EPOLL_CTL_ADD, s.tick_fd, &ev);
  ev.data.ptr = &s.wake_fd;
  epoll_ctl(s.epfd, EPOLL_CTL_ADD, s.wake_fd, &ev);
}

// Arms the timer descriptor for the tick boundary at which the earliest
// running timer expires (absolute time, so a late wake-up never shifts later
// ticks); with no timer running the tick sleeps. With the interrupt lock held.
void arm_tick() {
  IrqState& s = irq();
  uint16_t least = s.tick_on ? vek_min_timer_count() : 0;
  uint64_t target = least != 0 ? s.clock.applied() + least : 0;
  if (target == s.armed_tick) return;
  // With no timer left the old deadline stays: one spurious wake costs less
  // than a second system call on every pass of the main loop.
  if (target == 0 && s.tick_on) return;
  // Nor does a later deadline: the descriptor fires at the armed one and the
  // tick arms it again then. A timer set again and again before it runs out
  // (the keyboard's refresh, a link's time-out) costs no call each time.
  if (target > s.armed_tick && s.armed_tick != 0 && s.tick_on) return;
  s.armed_tick = target;
  itimerspec its{};
  if (target != 0) {
    int64_t at = s.clock.tick_ns(target);
    its.it_value.tv_sec = at / 1000000000;
    its.it_value.tv_nsec = at % 1000000000;
  }
  timerfd_settime(s.tick_fd, TFD_TIMER_ABSTIME, &its, nullptr);
}

// Delivers the ticks that have passed since the last delivery. With the
// interrupt lock held, at interrupt level or inside vek_set_timer.
void deliver_ticks() {
  IrqState& s = irq();
  if (!s.tick_on) return;
  uint64_t n = s.clock.advance_to(now_ns());
  while (n > 0) {
    uint16_t step = n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
    vek_tick(step);
    n -= step;
  }
}

void run_tick() {
  IrqState& s = irq();
  irq_take_timer(s.tick_fd);
  vek_int_prolog();
  s.armed_tick = 0;  // it has fired
  deliver_ticks();
  arm_tick();
  vek_int_epilog();
}

void run_signals() {
  IrqState& s = irq();
  signalfd_siginfo si;
  while (read(s.sig_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
    std::vector<irq_signal> todo;
    {
      std::lock_guard<std::mutex> g(s.m);
      for (const SignalSource& src : s.signals) {
        if (src.signo == static_cast<int>(si.ssi_signo)) todo.push_back(src.fn);
      }
    }
    for (irq_signal fn : todo) {
      vek_int_prolog();
      fn(static_cast<int>(si.ssi_signo));
      vek_int_epilog();
    }
  }
}

int run_periodic(int64_t now) {
  IrqState& s = irq();
  std::vector<Periodic> due;
  int64_t next = -1;
  {
    std::lock_guard<std::mutex> g(s.m);
    for (Periodic& p : s.periodic) {
      if (p.next_ns <= now) {
        due.push_back(p);
        p.next_ns = now + int64_t{p.period_ms} * 1000000;
      }
      if (next < 0 || p.next_ns < next) next = p.next_ns;
    }
  }
  for (const Periodic& p : due) {
    vek_int_prolog();
    p.fn(p.ctx);
    vek_int_epilog();
  }
  if (next < 0) return -1;
  return static_cast<int>((next - now + 999999) / 1000000);
}

}  // namespace

const int kIrqSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1};

void irq_block_signals() {
  IrqState& s = irq();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kIrqSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  setup();
  std::lock_guard<std::mutex> g(s.m);
  if (s.sig_fd >= 0) return;
  s.sig_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (s.sig_fd < 0) die("kv: signalfd");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &s.sig_fd;
  epoll_ctl(s.epfd, EPOLL_CTL_ADD, s.sig_fd, &ev);
}

void irq_add_signal(int signo, irq_signal fn) {
  IrqState& s = irq();
  std::lock_guard<std::mutex> g(s.m);
  s.signals.push_back({signo, fn});
}

bool irq_add_fd(int fd, uint32_t events, irq_handler handler, void* ctx) {
  setup();
  IrqState& s = irq();
  auto* src = new FdSource{fd, handler, ctx};
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = src;
  std::lock_guard<std::mutex> g(s.m);
  if (epoll_ctl(s.epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    delete src;
    return false;
  }
  s.fds.push_back(src);
  return true;
}

bool irq_mod_fd(int fd, uint32_t events) {
  IrqState& s = irq();
  std::lock_guard<std::mutex> g(s.m);
  for (FdSource* src : s.fds) {
    if (src->fd == fd && src->live) {
      epoll_event ev{};
      ev.events = events;
      ev.data.ptr = src;
      return epoll_ctl(s.epfd, EPOLL_CTL_MOD, fd, &ev) == 0;
    }
  }
  return false;
}

void irq_remove_fd(int fd) {
  IrqState& s = irq();
  std::lock_guard<std::mutex> g(s.m);
  for (FdSource* src : s.fds) {
    if (src->fd == fd && src->live) {
      src->live = false;
      epoll_ctl(s.epfd, EPOLL_CTL_DEL, fd, nullptr);
    }
  }
}

void irq_add_periodic(int period_ms, irq_periodic fn, void* ctx) {
  setup();
  IrqState& s = irq();
  {
    std::lock_guard<std::mutex> g(s.m);
    int64_t next = now_ns() + int64_t{period_ms} * 1000000;
    // In step with one of the same period, so that one wake-up serves both.
    for (const Periodic& p : s.periodic) {
      if (p.period_ms == period_ms) {
        next = p.next_ns;
        break;
      }
    }
    s.periodic.push_back({period_ms, fn, ctx, next});
  }
  irq_kick();
}

void irq_take_timer(int fd) {
  // A timer descriptor's read gives the count of every expiry at once.
  uint64_t expirations;
  [[maybe_unused]] const ssize_t n = read(fd, &expirations, sizeof expirations);
}

void irq_kick() {
  setup();
  uint64_t one = 1;
  if (write(irq().wake_fd, &one, sizeof one) < 0) {
    // The counter is full: the thread is being woken anyway.
  }
}

bool irq_is_interrupt_thread() {
  IrqState& s = irq();
  return s.running && s.thread == std::this_thread::get_id();
}

bool irq_running() { return irq().running; }

void irq_request_exit(int status) {
  irq().exit_status = status;
  irq_kick();
}

void timer_init() {
  dis_ints();
  IrqState& s = irq();
  setup();
  s.tick_on = true;
  vek_timer_before_set_hook = deliver_ticks;
  vek_timer_after_set_hook = arm_tick;
  s.clock.start(now_ns());
  s.armed_tick = 0;  // tick numbers of an earlier start are not comparable
  arm_tick();
  ena_ints();
}

void timer_kill() {
  dis_ints();
  IrqState& s = irq();
  s.tick_on = false;
  vek_timer_before_set_hook = nullptr;
  vek_timer_after_set_hook = nullptr;
  if (s.tick_fd >= 0) arm_tick();
  ena_ints();
}

void irq_run() {
  setup();
  IrqState& s = irq();
  s.thread = std::this_thread::get_id();
  s.running = true;
  epoll_event evs[16];
  int timeout_ms = run_periodic(now_ns());
  for (;;) {
    int n = epoll_wait(s.epfd, evs, 16, timeout_ms);
    if (n < 0 && errno != EINTR) die("kv: epoll_wait");
    for (int i = 0; i < n; ++i) {
      void* p = evs[i].data.ptr;
      if (p == &s.tick_fd) {
        run_tick();
      } else if (p == &s.wake_fd) {
        uint64_t v;
        while (read(s.wake_fd, &v, sizeof v) > 0) {
        }
      } else if (p == &s.sig_fd) {
        run_signals();
      } else {
        auto* src = static_cast<FdSource*>(p);
        if (!src->live) continue;
        vek_int_prolog();
        src->handler(src->ctx, src->fd, evs[i].events);
        vek_int_epilog();
      }
    }
    timeout_ms = run_periodic(now_ns());
    int status = s.exit_status;
    if (status >= 0) platform_exit(status);
  }
}

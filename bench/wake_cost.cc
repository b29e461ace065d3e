// What a thread's sleep and wake cost in processor time on this machine, the
// unit in which kv's cost per exchange is counted:
//   sleep:      one thread sleeps 200 us and wakes (a timer wake);
//   hand-over:  after such a sleep a thread wakes a second one through an
//               eventfd (the second sleeps in epoll_wait, as interrupt level
//               does) and sleeps until the second answers the same way: two
//               hand-overs a round, wherever the scheduler puts the threads;
//   one CPU:    the same with both threads kept on one processor.
// The figures are processor time of both threads per round, less the sleep's.
//   bench_wake_cost [ROUNDS]
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

double thread_cpu_us() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void nap() {
  timespec ts{0, 200000};
  nanosleep(&ts, nullptr);
}

void pin_here() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(sched_getcpu(), &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Waits for fd in epoll and takes its count.
struct Waiter {
  int fd = eventfd(0, EFD_CLOEXEC);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  Waiter() {
    epoll_event ev{};
    ev.events = EPOLLIN;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  }
  void wait() {
    epoll_event ev;
    while (epoll_wait(ep, &ev, 1, -1) != 1) {
    }
    uint64_t v;
    if (read(fd, &v, sizeof v) < 0) std::abort();
  }
  void post() {
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) std::abort();
  }
};

double sleep_us(int rounds) {
  double c0 = thread_cpu_us();
  for (int i = 0; i < rounds; ++i) nap();
  return (thread_cpu_us() - c0) / rounds;
}

// Processor time of both threads per round, less one sleep.
double round_us(int rounds, bool one_cpu, double sleep) {
  if (one_cpu) pin_here();  // the second thread inherits the mask
  Waiter to_b, to_a;
  double b_cpu = 0;
  std::thread b([&] {
    double c0 = thread_cpu_us();
    for (int i = 0; i < rounds; ++i) {
      to_b.wait();
      to_a.post();
    }
    b_cpu = thread_cpu_us() - c0;
  });
  double c0 = thread_cpu_us();
  for (int i = 0; i < rounds; ++i) {
    nap();
    to_b.post();
    to_a.wait();
  }
  double a_cpu = thread_cpu_us() - c0;
  b.join();
  if (one_cpu) {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
  }
  return (a_cpu + b_cpu) / rounds - sleep;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: bench_wake_cost [ROUNDS]\n");
    return 2;
  }
  const double sleep = sleep_us(rounds);
  const double free_round = round_us(rounds, false, sleep);
  const double one_round = round_us(rounds, true, sleep);
  std::printf("processor time, %d rounds\n", rounds);
  std::printf("  sleep and wake of one thread: %6.1f us\n", sleep);
  std::printf("  hand-over between two threads: %6.1f us  (%.2f of a sleep)\n", free_round / 2,
              free_round / 2 / sleep);
  std::printf("  the same on one processor:    %6.1f us  (%.2f of a sleep)\n", one_round / 2,
              one_round / 2 / sleep);
  return 0;
}

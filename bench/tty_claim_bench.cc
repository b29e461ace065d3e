// What it costs to make sure a tty is nobody's terminal before taking it (a
// child process in a session of its own asks the kernel), beside the open and
// close of the device that every attempt makes anyway. Paid once per
// successful open of a tty, never while a device is missing.
// Usage: bench_tty_claim [rounds]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/serial_port.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return 1;
  const char* slave = ptsname(m);
  const int fd = open(slave, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  int procs = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') ++procs;
  }
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  for (int i = 0; i < rounds; ++i) close(open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK));
  const auto t1 = clock::now();
  int in_session = 0;
  for (int i = 0; i < rounds; ++i) in_session += serial_tty_in_session(fd) ? 1 : 0;
  const auto t2 = clock::now();
  const auto us = [rounds](auto a, auto b) {
    return std::chrono::duration<double, std::micro>(b - a).count() / rounds;
  };
  std::printf("processes: %d, rounds: %d\n", procs, rounds);
  std::printf("baseline  (open and close the pty): %8.1f us\n", us(t0, t1));
  std::printf("check     (nobody's terminal?):     %8.1f us  (%d found in a session)\n", us(t1, t2),
              in_session);
  std::printf("ratio check / baseline: %.0f\n", us(t1, t2) / us(t0, t1));
  return 0;
}

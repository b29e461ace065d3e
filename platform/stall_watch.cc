/*
 * One detached thread loops for the life of the process: it sleeps, peeks at the executive, passes
 * the peek and the time to its VekStallWatch, and reports when step returns true. That object is
 * local to the thread, so it needs no lock here.
 */
#include "platform/stall_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Steady time, so setting the system clock neither fakes nor hides a stall.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Row 2 (the third line), drawn straight to the terminal: the tasks that own
// the display are the ones that do not run. Cursor position is kept.
void show_on_row2() {
  if (!isatty(STDOUT_FILENO)) return;
  std::string line = kStallLine;
  // Padding to 80 columns covers older text on the row.
  line.resize(80, ' ');
  // An octal escape takes at most three digits, so \0337 is ESC then 7 (save cursor) and \0338
  // restores it.
  write_all(STDOUT_FILENO, "\0337\033[3;1H\033[0;1;37;41m" + line + "\033[0m\0338");
}

void watch(std::string path, const VekTaskName* names, int name_count, int limit_ms,
           int period_ms) {
  pthread_setname_np(pthread_self(), "kv-watch");
  VekStallWatch w(limit_ms);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
    VekPeek p;
    const int64_t now = now_ms();
    if (!vek_peek(&p)) continue;  // the lock is held: someone runs
    if (!w.step(p, now)) continue;
    // O_TRUNC keeps just the latest report.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, vek_stall_report(p, w.stalled_ms(), names, name_count));
      close(fd);
    }
    show_on_row2();
  }
}

}  // namespace

void stall_watch_start(const char* path, const VekTaskName* names, int name_count, int limit_ms,
                       int period_ms) {
  static std::atomic<bool> started{false};
  // The exchange is atomic, so of two simultaneous callers one starts the thread.
  if (started.exchange(true)) return;
  std::thread(watch, std::string(path), names, name_count, limit_ms, period_ms).detach();
}

/*
 * Gathers the ways out of the program, normal exits and fatal signals, into one run of the
 * registered hooks. Hooks sit in a fixed array of 16, and one registered when it is full is
 * dropped.
 */
#include "platform/exit.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/irq.h"

namespace {

constexpr int kMaxHooks = 16;
exit_hook hooks[kMaxHooks];
std::atomic<int> hook_count{0};
std::atomic<bool> hooks_ran{false};

void crash_handler(int sig) {
  platform_run_exit_hooks();
  const char msg[] = "kv: fatal signal\n";
  ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
  (void)ignored;
  // The default action must be back before the raise, so that the process dies of the signal
  // itself.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void platform_on_exit(exit_hook hook) {
  int i = hook_count.load();
  if (i < kMaxHooks) {
    hooks[i] = hook;
    hook_count = i + 1;
  }
}

void platform_run_exit_hooks() {
  // Only the first caller passes, so a crash inside a hook does not start the hooks again.
  if (hooks_ran.exchange(true)) return;
  for (int i = hook_count.load() - 1; i >= 0; --i) hooks[i]();
}

void platform_install_crash_handlers() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = crash_handler;
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void platform_exit(int status) {
  if (irq_running() && !irq_is_interrupt_thread()) {
    // A task: interrupt level ends the program; this thread stops here.
    irq_request_exit(status);
    for (;;) pause();
  }
  platform_run_exit_hooks();
  std::fflush(nullptr);
  std::exit(status);
}

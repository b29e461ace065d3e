#include "platform/term_input.h"

#include <curses.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <term.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "platform/irq.h"
#include "platform/term_keys.h"

namespace {

constexpr int kEscWaitMs = 40;  // a sequence's bytes arrive together; a lone Esc does not

// The decoder and the timer belong to interrupt level once started.
term_key_decoder decoder;
std::atomic<term_key_sink> sink{nullptr};
int esc_timer_fd = -1;
bool started = false;
std::atomic<bool> input_live{false};

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void emit(uint16_t code, void*) {
  if (term_key_sink s = sink.load()) s(code);
}

void arm_esc_timer(bool on) {
  itimerspec its{};
  if (on) its.it_value.tv_nsec = kEscWaitMs * 1000000L;
  timerfd_settime(esc_timer_fd, 0, &its, nullptr);
}

void on_input(void*, int fd, uint32_t events) {
  uint8_t buf[256];
  const ssize_t n = (events & EPOLLIN) ? read(fd, buf, sizeof buf) : 0;
  if (n <= 0) {
    // The terminal went away: stop watching it (the hang-up signal ends kv).
    irq_remove_fd(fd);
    input_live = false;
    return;
  }
  arm_esc_timer(decoder.feed(buf, static_cast<size_t>(n), now_ms(), emit, nullptr));
}

void on_esc_timer(void*, int fd, uint32_t) {
  irq_take_timer(fd);
  decoder.expire(now_ms(), emit, nullptr);
}

// terminfo's string for a key capability, when it is an escape sequence.
void add_terminfo(const char* cap, uint16_t code) {
  char* s = tigetstr(const_cast<char*>(cap));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  decoder.add(s, code);
}

}  // namespace

void term_input_start(term_key_sink key_sink) {
  sink = key_sink;
  if (started) return;
  started = true;
  struct cap_code {
    const char* cap;
    uint16_t code;
  };
  // clang-format off
  static constexpr cap_code kCaps[] = {
      {"kf1", 315}, {"kf2", 316}, {"kf3", 317}, {"kf4", 318}, {"kf5", 319}, {"kf6", 320},
      {"kf7", 321}, {"kf8", 322}, {"kf9", 323}, {"kf10", 324}, {"kcuu1", 328}, {"kcud1", 336},
      {"kcub1", 331}, {"kcuf1", 333}, {"khome", 327}, {"kend", 335}, {"kpp", 329}, {"knp", 337},
      {"kich1", 338}, {"kdch1", 339}, {"kcbt", 271},
  };
  // clang-format on
  for (const cap_code& c : kCaps) add_terminfo(c.cap, c.code);
  term_keys_add_xterm(decoder);
  esc_timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (esc_timer_fd >= 0) irq_add_fd(esc_timer_fd, EPOLLIN, on_esc_timer, nullptr);
  input_live = irq_add_fd(STDIN_FILENO, EPOLLIN, on_input, nullptr);
}

void term_input_stop() {
  if (!started) return;
  if (input_live) irq_remove_fd(STDIN_FILENO);
  input_live = false;
  sink = nullptr;
}

// Tick counting from a monotonic clock: the tick count is derived from the
// time since the start, never accumulated from wake-ups, so late wake-ups
// cannot make the 291.3 Hz rate drift. Interrupt level wakes only at the tick
// boundaries where a timer expires and delivers all ticks that have passed.
#pragma once

#include <cstdint>

class TickClock {
 public:
  // Tick period 4096 / 1,193,182 s, as a ratio to keep it exact.
  static constexpr int64_t kNum = 4096LL * 1000000000LL;  // ns x 1,193,182 per tick
  static constexpr int64_t kDen = 1193182;

  void start(int64_t now_ns) {
    t0_ns_ = now_ns;
    applied_ = 0;
  }
  // Ticks due since the last call; they are counted as applied.
  uint64_t advance_to(int64_t now_ns) {
    uint64_t due = ticks_at(now_ns);
    uint64_t n = due > applied_ ? due - applied_ : 0;
    applied_ += n;
    return n;
  }
  // Absolute time of tick boundary number `tick`.
  int64_t tick_ns(uint64_t tick) const {
    __int128 at = static_cast<__int128>(tick) * kNum;
    return t0_ns_ + static_cast<int64_t>((at + kDen - 1) / kDen);
  }
  int64_t next_tick_ns() const { return tick_ns(applied_ + 1); }
  uint64_t applied() const { return applied_; }

 private:
  uint64_t ticks_at(int64_t now_ns) const {
    if (now_ns <= t0_ns_) return 0;
    __int128 dt = now_ns - t0_ns_;
    return static_cast<uint64_t>(dt * kDen / kNum);
  }

  int64_t t0_ns_ = 0;
  uint64_t applied_ = 0;
};

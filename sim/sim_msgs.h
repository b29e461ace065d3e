// The handset's queue of debug messages: level, source file and line, a time
// stamp, a format string and three arguments. Messages are raised at a steady
// rate from a table of typical ones, in bursts by scenario, and now and then
// as the clear-screen message (arguments 0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF2F).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim/sim_rng.h"

namespace kvsim {

struct sim_msg {
  uint8_t level = 0;  // 0 low .. 4 fatal
  std::string file;   // at most 12 characters and the ".c"
  uint16_t line = 0;
  std::string format;  // at most 39 characters
  uint32_t args[3] = {0, 0, 0};
  uint64_t time = 0;
};

class sim_msgs {
 public:
  explicit sim_msgs(uint64_t seed) : rng_(seed) {}
  static constexpr size_t capacity = 64;

  void set_rate(double per_s) { rate_ = per_s; }
  // Raises the messages due by time t (handset time stamp `stamp`).
  void advance(double t, uint64_t stamp);
  // Raises n messages at once; level 255 picks levels at random.
  void burst(int n, uint8_t level, uint64_t stamp);
  void raise_clear(uint64_t stamp);
  void raise(const sim_msg& m);
  // Called for every message of level ERROR or FATAL as it is raised.
  std::function<void(const sim_msg&)> on_error;

  // Takes the first message at or above min_level (lower ones before it are
  // passed over); `waiting` counts those at or above it, this one included.
  bool take(uint8_t min_level, sim_msg& out, uint16_t& waiting);
  uint32_t dropped() const { return dropped_; }
  uint32_t total() const { return total_; }
  size_t size() const { return q_.size(); }

 private:
  void raise_random(uint8_t level, uint64_t stamp);

  sim_rng rng_;
  std::deque<sim_msg> q_;
  double rate_ = 1.0;
  double credit_ = 0;
  double last_t_ = 0;
  uint32_t dropped_ = 0;
  uint32_t total_ = 0;
  uint32_t since_clear_ = 0;
};

}  // namespace kvsim

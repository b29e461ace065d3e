// Fault injection for the handset's answers. Each fault has a trigger:
//   P          a rate: each answer is hit with probability P (0..1)
//   every:N    every Nth answer
//   at:T[,T..] the first answer at or after each time T (seconds from start)
// Every fault draws from its own random stream, made from --seed, so a run is
// reproducible and enabling one fault does not change the draws of another.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_rng.h"

namespace kvsim {

enum class fault_kind : uint8_t { drop, fcs, late, error, garbage, silence, hangup, short_answer };
constexpr size_t fault_kinds = 8;
const char* fault_name(fault_kind k);

class fault_trigger {
 public:
  // Parses a trigger; false (and the trigger unchanged) when the text is bad.
  bool parse(const std::string& text);
  bool enabled() const { return mode_ != mode::off; }
  // Decides for one answer at time t.
  bool fire(double t, sim_rng& rng);

 private:
  enum class mode : uint8_t { off, rate, every, at };
  mode mode_ = mode::off;
  double p_ = 0;
  uint32_t every_ = 0, seen_ = 0;
  std::vector<double> at_;
  size_t next_at_ = 0;
};

struct fault_config {
  std::array<fault_trigger, fault_kinds> triggers;
  double late_s = -1;    // delay of a late answer; < 0: past the link's timeout
  double silence_s = 5;  // length of a silence
  uint16_t garbage_bytes = 8;
};

class fault_injector {
 public:
  fault_injector(const fault_config& cfg, uint64_t seed);
  // One decision per kind, in a fixed order, for the answer at time t.
  bool hit(fault_kind k, double t);
  uint32_t count(fault_kind k) const { return counts_[static_cast<size_t>(k)]; }
  void add(const fault_kind k, const std::string& trigger_text) {
    cfg_.triggers[static_cast<size_t>(k)].parse(trigger_text);
  }
  const fault_config& config() const { return cfg_; }
  fault_config& config() { return cfg_; }
  sim_rng& garbage_rng() { return garbage_rng_; }

 private:
  fault_config cfg_;
  std::array<sim_rng, fault_kinds> rngs_;
  std::array<uint32_t, fault_kinds> counts_{};
  sim_rng garbage_rng_;
};

}  // namespace kvsim

/*
 * Decides when the simulated device misbehaves. A text setting is parsed into a trigger that fires
 * by chance, on every Nth question or at given times, and the injector asks the trigger of one
 * fault kind at a time and counts the hits. Asking changes state, so each occasion for a fault
 * should be asked about once.
 */
#include "sim/sim_faults.h"

#include <cstdlib>

namespace kvsim {

const char* fault_name(fault_kind k) {
  static constexpr const char* names[fault_kinds] = {"dropped", "bad_fcs", "late",   "error",
                                                     "garbage", "silence", "hangup", "short"};
  return names[static_cast<size_t>(k)];
}

// Members change only after the whole text has passed, so a refused text leaves the trigger as it
// was.
bool fault_trigger::parse(const std::string& text) {
  char* end = nullptr;
  if (text.rfind("every:", 0) == 0) {
    const unsigned long n = std::strtoul(text.c_str() + 6, &end, 10);
    if (end == text.c_str() + 6 || *end != '\0' || n == 0 || n > 1000000) return false;
    mode_ = mode::every;
    every_ = static_cast<uint32_t>(n);
    seen_ = 0;
    return true;
  }
  if (text.rfind("at:", 0) == 0) {
    std::vector<double> times;
    const char* p = text.c_str() + 3;
    while (*p) {
      const double v = std::strtod(p, &end);
      if (end == p || v < 0) return false;
      times.push_back(v);
      p = end;
      if (*p == ',')
        ++p;
      else if (*p)
        return false;
    }
    if (times.empty()) return false;
    mode_ = mode::at;
    at_ = times;
    next_at_ = 0;
    return true;
  }
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 1) return false;
  mode_ = v > 0 ? mode::rate : mode::off;
  p_ = v;
  return true;
}

bool fault_trigger::fire(double t, sim_rng& rng) {
  switch (mode_) {
    case mode::off:
      return false;
    case mode::rate:
      return rng.chance(p_);
    case mode::every:
      // every:3 fires on the third, sixth and ninth question.
      return ++seen_ % every_ == 0;
    case mode::at:
      // Times are taken in the order given, so an earlier time listed after a later one waits for
      // it.
      if (next_at_ < at_.size() && t >= at_[next_at_]) {
        // Several times already past count once: the answer is hit once.
        while (next_at_ < at_.size() && t >= at_[next_at_]) ++next_at_;
        return true;
      }
      return false;
  }
  return false;
}

fault_injector::fault_injector(const fault_config& cfg, uint64_t seed)
    : cfg_(cfg), garbage_rng_(seed * 1000003 + 99) {
  // Each kind draws from its own generator, so questions about one do not shift the others, and
  // the same seed repeats a run.
  for (size_t i = 0; i < fault_kinds; ++i) rngs_[i] = sim_rng(seed * 7919 + i * 104729 + 1);
}

bool fault_injector::hit(fault_kind k, double t) {
  const auto i = static_cast<size_t>(k);
  if (!cfg_.triggers[i].fire(t, rngs_[i])) return false;
  ++counts_[i];
  return true;
}

}  // namespace kvsim

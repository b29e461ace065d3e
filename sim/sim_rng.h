// A small seeded generator (splitmix64), so that every random choice of the
// simulator is reproducible from --seed.
#pragma once

#include <cstdint>

namespace kvsim {

class sim_rng {
 public:
  explicit sim_rng(uint64_t seed = 1) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [0, n); 0 when n is 0.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  bool chance(double p) { return p > 0 && unit() < p; }

 private:
  uint64_t s_;
};

}  // namespace kvsim

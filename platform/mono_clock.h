// The monotonic clock, for measuring how long something took.
#pragma once

#include <cstdint>
#include <ctime>

inline int64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

#include "sim/sim_record.h"

namespace kvsim {

sim_record::~sim_record() {
  if (f_ != nullptr) std::fclose(f_);
}

void sim_record::put(const char* line) {
  std::lock_guard<std::mutex> lock(mu_);
  if (f_ == nullptr && !failed_) {
    f_ = std::fopen(path_.c_str(), "w");
    failed_ = f_ == nullptr;
  }
  if (f_ == nullptr) return;
  std::fputs(line, f_);
  // Flushed at once: the record is read while the simulator still runs.
  std::fflush(f_);
}

void sim_record::add(double t, const char* event, long value) {
  char line[96];
  if (value < 0)
    std::snprintf(line, sizeof line, "%.6f %s\n", t, event);
  else
    std::snprintf(line, sizeof line, "%.6f %s %ld\n", t, event, value);
  put(line);
}

void sim_record::add_hex(double t, const char* event, unsigned value) {
  char line[96];
  std::snprintf(line, sizeof line, "%.6f %s %02X\n", t, event, value);
  put(line);
}

}  // namespace kvsim

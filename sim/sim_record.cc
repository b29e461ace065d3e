/*
 * Writes timestamped event lines to a file that is created on the first write. The formatting
 * methods build a line and pass it to one locked writer, so lines from several threads don't mix.
 */
#include "sim/sim_record.h"

namespace kvsim {

sim_record::~sim_record() {
  if (f_ != nullptr) std::fclose(f_);
}

void sim_record::put(const char* line) {
  std::lock_guard<std::mutex> lock(mu_);
  // A failed open is remembered, so it is tried only once.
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

void sim_record::add_bytes(double t, const char* event, const uint8_t* p, size_t n) {
  // 96 bytes must hold the time, event and count; each byte adds two digits, so n = 3 gives 102,
  // later cut to k.
  std::string line(96 + 2 * n, '\0');
  int k = std::snprintf(line.data(), line.size(), "%.6f %s %zu ", t, event, n);
  for (size_t i = 0; i < n && k > 0; ++i)
    k += std::snprintf(line.data() + k, line.size() - static_cast<size_t>(k), "%02X", p[i]);
  line.resize(static_cast<size_t>(k));
  line += '\n';
  put(line.c_str());
}

}  // namespace kvsim

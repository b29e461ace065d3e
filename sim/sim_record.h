// kv-sim's record of what happened on the handset port and when (--record
// FILE): one line per event, "SECONDS EVENT [VALUE]", seconds since start.
//   clock NS      the first line: the start on CLOCK_MONOTONIC, in nanoseconds
//   req CODE      a good request for this handset, by command code (hex)
//   drop          its answer withheld
//   hangup        the line hung up instead of answering
//   answer N      an answer of N bytes queued (bad N: with a wrong check)
//   garbage N HEX N bytes of line noise queued after it, and the bytes
//   wire N        the last byte of a queued piece of N bytes went on the line
//   flush         the pieces still queued were thrown away (a hang-up)
// A test compares the console's counters against it, and can tell from the
// times which noise arrived after the console had sent its next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace kvsim {

class sim_record {
 public:
  explicit sim_record(std::string path) : path_(std::move(path)) {}
  ~sim_record();
  sim_record(const sim_record&) = delete;
  sim_record& operator=(const sim_record&) = delete;
  void add(double t, const char* event, long value = -1);
  void add_hex(double t, const char* event, unsigned value);
  // "SECONDS EVENT N HEX": the n bytes themselves.
  void add_bytes(double t, const char* event, const uint8_t* p, size_t n);
  // True once the file could not be made (nothing more is written).
  bool failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return failed_;
  }

 private:
  std::string path_;
  std::mutex mu_;
  std::FILE* f_ = nullptr;
  bool failed_ = false;
  void put(const char* line);
};

using sim_record_ptr = std::shared_ptr<sim_record>;

}  // namespace kvsim

// Runs kvlog in process on files held in memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "log/kvlog.h"
#include "log/log_packet_build.h"

struct kvlog_result {
  int status = -1;
  std::string out, err;
  long reads = 0;  // read() calls on the files (not read_at())
};

// A memory source that counts its read() calls.
class kvlog_counted_source : public memory_source {
 public:
  kvlog_counted_source(const log_bytes& b, size_t chunk, long& reads)
      : memory_source(b.data(), b.size(), chunk), reads_(reads) {}
  long read(uint8_t* buf, size_t n) override {
    ++reads_;
    return memory_source::read(buf, n);
  }

 private:
  long& reads_;
};

// A sink that appends to a string owned elsewhere.
class kvlog_text_sink : public byte_sink {
 public:
  explicit kvlog_text_sink(std::string& text) : text_(text) {}
  bool write(const char* buf, size_t n) override {
    text_.append(buf, n);
    return true;
  }

 private:
  std::string& text_;
};

// args without the program name; files by name; "cells" is the cell name
// file to read (none when empty). The files are handed out in odd-sized
// reads, unless region is given: then they can be read at any offset, and a
// summary uses regions of that many bytes on three threads.
inline kvlog_result kvlog_run(const std::vector<std::string>& args,
                              const std::map<std::string, log_bytes>& files,
                              const std::string& cells = "", uint64_t region = 0) {
  kvlog_result r;
  kvlog_text_sink err(r.err);
  kvlog_env env;
  env.err = &err;
  env.default_cells = cells;
  if (region) {
    env.summary_region = region;
    env.summary_workers = 3;
  }
  env.open_in = [&files, region, &r](const std::string& path,
                                     std::string& e) -> std::unique_ptr<byte_source> {
    auto it = files.find(path);
    if (it == files.end()) {
      e = "No such file or directory";
      return nullptr;
    }
    return std::make_unique<kvlog_counted_source>(it->second, region ? SIZE_MAX : 4093, r.reads);
  };
  env.open_out = [&r](const std::string&, std::string&) -> std::unique_ptr<byte_sink> {
    return std::make_unique<kvlog_text_sink>(r.out);
  };
  std::vector<const char*> argv{"kvlog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  r.status = kvlog_main(static_cast<int>(argv.size()), argv.data(), env);
  return r;
}

// kvlog: reads, checks, converts and maps log files offline.
//
//   kvlog [-o FILE] summary FILE...
//   kvlog [-o FILE] list [--kind K] [--from T] [--to T] [--hex] FILE
//   kvlog [-o FILE] export --format csv|jsonl [--kind K] [--from T] [--to T] FILE
//   kvlog [-o FILE] track --format gpx|kml [--from T] [--to T] FILE
//   kvlog [-o FILE] check FILE...
//
// FILE "-" is standard input. Every command streams: memory does not grow
// with the file. The program's text, columns and exit statuses are described
// in docs/kvlog.md and its man page docs/kvlog.1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/byte_stream.h"

// Exit statuses.
inline constexpr int kKvlogOk = 0;
inline constexpr int kKvlogDamaged = 1;  // a file is damaged (or could not be read)
inline constexpr int kKvlogUsage = 2;    // the command line is wrong

inline constexpr uint64_t kKvlogSummaryRegion = 8 << 20;

// What the program reaches outside itself: files and standard error.
struct kvlog_env {
  std::function<std::unique_ptr<byte_source>(const std::string& path, std::string& err)> open_in =
      open_file_source;
  std::function<std::unique_ptr<byte_sink>(const std::string& path, std::string& err)> open_out =
      open_file_sink;
  byte_sink* err = nullptr;  // standard error
  // The cell name file read when --cells is not given, if it exists.
  std::string default_cells = "kv_cell.nam";
  // A summary of a regular file of at least two regions of this size is
  // read by several threads, a region each.
  uint64_t summary_region = kKvlogSummaryRegion;
  unsigned summary_workers = 0;  // threads for it; 0: kvlog_workers()
};

int kvlog_main(int argc, const char* const* argv, kvlog_env& env);

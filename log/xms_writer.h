// Appends records to the log store file (format in xms_format.h and
// docs/log_store.md). Each record goes to the file in one write, header and
// data together, so a crash of the program never leaves half a record; a
// power loss may, and the reader cuts such a tail off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/store_file.h"

class xms_writer {
 public:
  // Appends after `end` (the end of the last whole record); io must outlive
  // the writer.
  xms_writer(store_io& io, uint64_t end) : io_(io), end_(end) {}

  // Writes a fresh header and nothing else.
  bool start_empty();
  // One record; false when the file refused it (nothing is counted then,
  // and the next record is written over whatever part of it arrived).
  bool add(uint8_t type, const uint8_t* data, size_t len);
  uint64_t end() const { return end_; }

 private:
  store_io& io_;
  uint64_t end_;
  std::vector<uint8_t> buf_;
};

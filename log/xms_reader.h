// Reads the log store file back (format in xms_format.h and
// docs/log_store.md) record by record, checking each before it is used. It
// never allocates by a length read from the file beyond the largest record,
// and reports where the whole records end and why reading stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/store_file.h"

class xms_reader {
 public:
  enum class header { ok, empty, foreign };
  // Why reading stopped.
  enum class stop {
    end,       // after the last record, at the end of the file
    torn,      // the last record is incomplete (a crash while it was written)
    damaged,   // a record fails its check, with bytes after it
    read_err,  // the file could not be read
  };

  // Reads up to limit bytes of the file (its end: its size).
  explicit xms_reader(store_io& io, uint64_t limit = UINT64_MAX);

  // What the first bytes say: our header, an empty file, or anything else.
  header head() const { return head_; }
  // The next whole record into type and data; false at the end or at damage
  // (then stopped() tells which).
  bool next(uint8_t& type, std::vector<uint8_t>& data);
  // The end of the last whole record read (where appends go).
  uint64_t good_end() const { return pos_; }
  stop stopped() const { return stop_; }
  // Bytes after good_end().
  uint64_t dropped() const { return size_ - pos_; }

 private:
  store_io& io_;
  uint64_t size_;
  uint64_t pos_ = 0;
  header head_ = header::empty;
  stop stop_ = stop::end;
};

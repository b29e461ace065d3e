// Reads a log file packet by packet, from any byte source, in constant memory.
//
// The reader hands out each whole packet as it comes (a view into its own
// buffer) and stops at the first damage: a length below the header's 12
// bytes, a code that no log packet has, a length that runs past the end of
// the file, or a tail too short for a header. It says where and why, and
// hands out nothing from the damaged packet on. A packet is never read
// beyond its own length field, and no more than one block ahead of it is
// held, whatever the length fields say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/le_bytes.h"
#include "log/log_file_format.h"
#include "platform/byte_stream.h"

enum class log_damage_kind : uint8_t {
  none,
  short_length,  // a length field below 12
  bad_code,      // a code outside 0x1000..0x101F and 0x1FFE
  past_end,      // a length field that runs past the end of the file
  torn_tail,     // the file ends inside a packet header
  read_error,    // the source failed
};

struct log_damage {
  log_damage_kind kind = log_damage_kind::none;
  uint64_t offset = 0;      // where the damaged packet begins
  uint16_t length = 0;      // its length field (short_length, past_end)
  uint16_t code = 0;        // its code (bad_code)
  uint64_t bytes_left = 0;  // bytes from offset to the end (past_end, torn_tail)
  std::string error;        // the source's reason (read_error)
};

// "damaged at offset 130: length 7 below 12", and so on; "" for none.
std::string log_damage_text(const log_damage& d);

struct log_packet {
  uint64_t offset = 0;  // of its length field in the file
  uint16_t length = 0;
  uint16_t code = 0;
  uint64_t stamp = 0;
  const uint8_t* data = nullptr;  // length bytes from the length field on

  LeView view() const { return LeView(data, length); }
  // Bit number of a log kind (0..31), or -1 for the snapshot.
  int bit() const { return code == kStatLogCode ? -1 : code - kLogCodeBase; }
};

class log_file_reader {
 public:
  // The source must outlive the reader.
  explicit log_file_reader(byte_source& src);
  ~log_file_reader();
  log_file_reader(const log_file_reader&) = delete;
  log_file_reader& operator=(const log_file_reader&) = delete;

  // The next whole packet, valid until the next call; false at the end of
  // the file or at damage (damage() tells which).
  bool next(log_packet& out);
  const log_damage& damage() const { return damage_; }
  bool damaged() const { return damage_.kind != log_damage_kind::none; }
  // Bytes taken as whole packets so far.
  uint64_t offset() const { return offset_; }

 private:
  // At least n bytes from pos_ on in the buffer; false when the source ends
  // (or fails) first.
  bool fill(size_t n);
  bool stop(log_damage_kind kind);

  static constexpr size_t kBlockBytes = 256 * 1024;
  static_assert(kBlockBytes >= kLogMaxPacketBytes);

  byte_source& src_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t offset_ = 0;
  bool at_end_ = false, done_ = false;
  log_damage damage_;
};

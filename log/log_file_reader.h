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

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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

// Under AddressSanitizer the bytes the reader holds beyond the packet it
// handed out are marked unreadable, so that a decoder reading past its
// packet's length fails at once in every test, whatever lies behind it.
inline void log_reader_hide(const uint8_t* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}
inline void log_reader_show(const uint8_t* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

class log_file_reader {
 public:
  // The source must outlive the reader.
  explicit log_file_reader(byte_source& src);
  ~log_file_reader();
  log_file_reader(const log_file_reader&) = delete;
  log_file_reader& operator=(const log_file_reader&) = delete;

  // The next whole packet, valid until the next call; false at the end of
  // the file or at damage (damage() tells which).
  bool next(log_packet& out) {
    if (!done_ && take(buf_.get(), end_, pos_, offset_, out)) return true;
    return next_slow(out);
  }
  // f(packet) for every packet up to the end or the damage, as next() would
  // hand them out. The same as a loop over next(), but the loop's position
  // stays in registers whatever f calls. f must not use this reader, and
  // offset() says where it ended only once each() has returned.
  template <class F>
  void each(F&& f) {
    while (!done_) {
      const uint8_t* const buf = buf_.get();
      const size_t end = end_;
      size_t pos = pos_;
      uint64_t offset = offset_;
      // Its own packet, whose address never leaves here, so that it can
      // live in registers too.
      log_packet p;
      while (take(buf, end, pos, offset, p)) f(static_cast<const log_packet&>(p));
      pos_ = pos;
      offset_ = offset;
      log_packet slow;
      if (!next_slow(slow)) return;
      f(static_cast<const log_packet&>(slow));
    }
  }
  // f(data, size, offset) for the packets each() would hand out, in runs of
  // whole packets that lie back to back (size bytes of the file from offset
  // on): the same bytes, checked the same way, without a call per packet.
  // f must not use this reader.
  template <class F>
  void each_run(F&& f) {
    while (!done_) {
      const uint8_t* const buf = buf_.get();
      const size_t end = end_, start = pos_;
      size_t pos = pos_;
      const uint64_t start_offset = offset_;
      uint64_t offset = offset_;
      log_packet p;
      while (take(buf, end, pos, offset, p)) {
      }
      if (pos > start) f(buf + start, pos - start, start_offset);
      pos_ = pos;
      offset_ = offset;
      log_packet slow;
      if (!next_slow(slow)) return;
      f(slow.data, size_t{slow.length}, slow.offset);
    }
  }
  const log_damage& damage() const { return damage_; }
  bool damaged() const { return damage_.kind != log_damage_kind::none; }
  // Bytes taken as whole packets so far.
  uint64_t offset() const { return offset_; }

 private:
  // The common case, inline: a sound packet wholly in the block at pos.
  static bool take(const uint8_t* buf, size_t end, size_t& pos, uint64_t& offset, log_packet& out) {
    log_reader_show(buf + pos, end - pos);
    const LeView block(buf + pos, end - pos);
    if (block.has(0, kLogHeaderBytes)) {
      const uint16_t length = *block.u16(0), code = *block.u16(2);
      if (length >= kLogHeaderBytes && block.has(0, length) && log_code_valid(code)) {
        out.offset = offset;
        out.length = length;
        out.code = code;
        // Two halves: a 64-bit read through two optionals leaves dead stores.
        out.stamp = block.u32(4).value_or(0) | uint64_t{block.u32(8).value_or(0)} << 32;
        out.data = block.data();
        pos += length;
        offset += length;
        log_reader_hide(buf + pos, end - pos);
        return true;
      }
    }
    return false;
  }
  // At least n bytes from pos_ on in the buffer; false when the source ends
  // (or fails) first.
  bool fill(size_t n);
  bool stop(log_damage_kind kind);
  // Everything but the common case: reading more, the end, damage.
  bool next_slow(log_packet& out);

  static constexpr size_t kBlockBytes = 256 * 1024;
  static_assert(kBlockBytes >= kLogMaxPacketBytes);

  byte_source& src_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t offset_ = 0;
  bool at_end_ = false, done_ = false;
  log_damage damage_;
};

/*
 * Walks the log packets of a byte source through one block buffer, handing each out as a pointer
 * into that buffer. next_slow asks fill for the packet in growing pieces and checks each field as
 * soon as its bytes are there; the first damage goes through stop, which ends the walk for good.
 * log_damage_text turns the recorded damage into a message.
 */
#include "log/log_file_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string log_damage_text(const log_damage& d) {
  std::string at = "damaged at offset " + std::to_string(d.offset) + ": ";
  char code[8];
  switch (d.kind) {
    case log_damage_kind::none:
      return {};
    case log_damage_kind::short_length:
      return at + "length " + std::to_string(d.length) + " below 12";
    case log_damage_kind::bad_code:
      std::snprintf(code, sizeof code, "0x%04X", d.code);
      return at + "code " + code + " is not a log code";
    case log_damage_kind::past_end:
      return at + "length " + std::to_string(d.length) + " runs past the end of the file (" +
             std::to_string(d.bytes_left) + " bytes left)";
    case log_damage_kind::torn_tail:
      return at + "torn tail: the file ends " + std::to_string(d.bytes_left) +
             (d.bytes_left == 1 ? " byte" : " bytes") + " into a packet header";
    case log_damage_kind::read_error:
      return "read error at offset " + std::to_string(d.offset) + ": " + d.error;
  }
  return {};
}

log_file_reader::log_file_reader(byte_source& src)
    : src_(src), buf_(std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes)) {
  log_reader_hide(buf_.get(), kBlockBytes);
}

log_file_reader::~log_file_reader() { log_reader_show(buf_.get(), kBlockBytes); }

// Makes n unread bytes contiguous at pos_, or returns false once the source ends or fails. n must
// not exceed kBlockBytes.
bool log_file_reader::fill(size_t n) {
  if (end_ - pos_ >= n) return true;
  if (at_end_) return false;
  if (pos_ + n > kBlockBytes) {
    // Move the partial packet to the front; it is shorter than a block.
    log_reader_show(buf_.get(), kBlockBytes);
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    log_reader_hide(buf_.get() + end_, kBlockBytes - end_);
  }
  while (end_ - pos_ < n) {
    log_reader_show(buf_.get() + end_, kBlockBytes - end_);
    long got = src_.read(buf_.get() + end_, kBlockBytes - end_);
    // A failed read returns a negative count, which is clamped so the hidden range still starts at
    // end_.
    log_reader_hide(buf_.get() + end_ + std::max(got, 0L), kBlockBytes - end_ - std::max(got, 0L));
    if (got <= 0) {
      at_end_ = true;
      if (got < 0) damage_.error = src_.error();
      return false;
    }
    end_ += static_cast<size_t>(got);
  }
  return true;
}

bool log_file_reader::stop(log_damage_kind kind) {
  done_ = true;
  damage_.kind = kind;
  damage_.offset = offset_;
  // For a torn tail or a length past the end, fill has drained the source, so this is the file's
  // true remainder.
  damage_.bytes_left = end_ - pos_;
  return false;
}

bool log_file_reader::next_slow(log_packet& out) {
  if (done_) return false;
  log_reader_show(buf_.get() + pos_, end_ - pos_);
  auto failed = [&](log_damage_kind kind) {
    // A source error wins over what its missing bytes would look like.
    return stop(damage_.error.empty() ? kind : log_damage_kind::read_error);
  };
  // The order decides the verdict: a file ending in the two bytes 05 00 is reported as length 5
  // below 12, not as a torn tail.
  if (!fill(2)) {
    if (end_ == pos_ && damage_.error.empty()) {
      done_ = true;  // a clean end between packets
      return false;
    }
    return failed(log_damage_kind::torn_tail);
  }
  LeView v(buf_.get() + pos_, end_ - pos_);
  const uint16_t length = *v.u16(0);
  damage_.length = length;
  if (length < kLogHeaderBytes) return stop(log_damage_kind::short_length);
  if (!fill(4)) return failed(log_damage_kind::torn_tail);
  // fill may have moved the packet to the front of the buffer, so the view is rebuilt after it.
  v = LeView(buf_.get() + pos_, end_ - pos_);
  const uint16_t code = *v.u16(2);
  damage_.code = code;
  if (!log_code_valid(code)) return stop(log_damage_kind::bad_code);
  if (!fill(kLogHeaderBytes)) return failed(log_damage_kind::torn_tail);
  if (!fill(length)) return failed(log_damage_kind::past_end);
  v = LeView(buf_.get() + pos_, length);
  out.offset = offset_;
  out.length = length;
  out.code = code;
  out.stamp = *v.u64(4);
  // Valid only until a later call, whose fill may overwrite the block.
  out.data = buf_.get() + pos_;
  pos_ += length;
  log_reader_hide(buf_.get() + pos_, end_ - pos_);
  // offset_ counts file bytes and, unlike pos_, is not reset when the buffer shifts.
  offset_ += length;
  return true;
}

/*
 * Builds each record in one buffer and writes it at end_, which moves only after a successful
 * write.
 */
#include "log/xms_writer.h"

#include <cstring>

#include "core/le_bytes.h"
#include "log/crc32.h"
#include "log/xms_format.h"

using namespace xms_format;

bool xms_writer::start_empty() {
  uint8_t h[kHeaderBytes] = {};
  std::memcpy(h, kMagic, sizeof kMagic);
  le_put32(h + kOffVersion, kVersion);
  // Truncating first keeps old records from following the new header.
  if (!io_.truncate(0) || !io_.write(0, h, sizeof h)) return false;
  end_ = kHeaderBytes;
  io_.written();
  return true;
}

bool xms_writer::add(uint8_t type, const uint8_t* data, size_t len) {
  // xms_reader::next stops at any longer record.
  if (len > kMaxRecordBytes) return false;
  buf_.resize(kRecordHeaderBytes + len);
  uint8_t* r = buf_.data();
  le_put32(r + kOffLength, static_cast<uint32_t>(len));
  r[kOffType] = type;
  if (len > 0) std::memcpy(r + kRecordHeaderBytes, data, len);
  // Computed last, over length, type and data, as the reader checks it.
  le_put32(r + kOffCrc, crc32_update(0, r + kOffLength, buf_.size() - kOffLength));
  if (!io_.write(end_, r, buf_.size())) {
    // Whatever part arrived is cut off, so that the file still ends with a
    // whole record.
    io_.truncate(end_);
    return false;
  }
  // A first record of 13 data bytes moves end_ from 16 to 38.
  end_ += buf_.size();
  io_.written();
  return true;
}

#include "log/xms_reader.h"

#include <algorithm>
#include <cstring>

#include "core/le_bytes.h"
#include "log/crc32.h"
#include "log/xms_format.h"

using namespace xms_format;

namespace {

// True when every byte from off to the end of the file is 0: a tail that a
// power loss left unwritten after the file had grown.
bool zeros_to_end(store_io& io, uint64_t off, uint64_t size) {
  uint8_t b[4096];
  while (off < size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof b, size - off));
    if (!io.read(off, b, n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (b[i] != 0) return false;
    off += n;
  }
  return true;
}

}  // namespace

xms_reader::xms_reader(store_io& io, uint64_t limit) : io_(io), size_(std::min(io.size(), limit)) {
  if (size_ == 0) {
    head_ = header::empty;
    return;
  }
  uint8_t h[kHeaderBytes];
  if (size_ < kHeaderBytes || !io_.read(0, h, sizeof h) ||
      std::memcmp(h, kMagic, sizeof kMagic) != 0 ||
      LeView(h, sizeof h).u32(kOffVersion) != kVersion) {
    head_ = header::foreign;
    stop_ = stop::damaged;
    return;
  }
  head_ = header::ok;
  pos_ = kHeaderBytes;
}

bool xms_reader::next(uint8_t& type, std::vector<uint8_t>& data) {
  if (head_ != header::ok || stop_ != stop::end || pos_ >= size_) return false;
  const uint64_t left = size_ - pos_;
  uint8_t h[kRecordHeaderBytes];
  if (left < kRecordHeaderBytes) {
    stop_ = stop::torn;
    return false;
  }
  if (!io_.read(pos_, h, sizeof h)) {
    stop_ = stop::read_err;
    return false;
  }
  const LeView v(h, sizeof h);
  const uint32_t crc = *v.u32(kOffCrc);
  const uint32_t len = *v.u32(kOffLength);
  type = h[kOffType];
  if (len > kMaxRecordBytes || (type != kTypeData && type != kTypeSnapshot)) {
    stop_ = zeros_to_end(io_, pos_, size_) ? stop::torn : stop::damaged;
    return false;
  }
  if (len > left - kRecordHeaderBytes) {
    // Runs past the end: the record being written when the program died.
    stop_ = stop::torn;
    return false;
  }
  data.resize(len);
  if (len > 0 && !io_.read(pos_ + kRecordHeaderBytes, data.data(), len)) {
    stop_ = stop::read_err;
    return false;
  }
  uint32_t c = crc32_update(0, h + kOffLength, kRecordHeaderBytes - kOffLength);
  c = crc32_update(c, data.data(), len);
  if (c != crc) {
    const uint64_t after = pos_ + kRecordHeaderBytes + len;
    // The last record, written only in part before a power loss, is torn;
    // a bad record with more after it is damage.
    stop_ = after == size_ || zeros_to_end(io_, pos_, size_) ? stop::torn : stop::damaged;
    return false;
  }
  pos_ += kRecordHeaderBytes + len;
  return true;
}

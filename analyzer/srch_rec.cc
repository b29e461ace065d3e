#include "analyzer/srch_rec.h"

#include "core/le_bytes.h"

namespace {

// The record's own length when it lies within avail and holds at least
// min_length bytes and the expected code; else 0.
size_t checked_length(const uint8_t* rec, size_t avail, size_t min_length, uint16_t code) {
  const LeView v(rec, avail);
  const auto length = v.u16(0);
  const auto got = v.u16(2);
  if (!length || !got || *length > avail || *length < min_length || *got != code) return 0;
  return *length;
}

}  // namespace

bool srch_rec_read(const uint8_t* rec, size_t avail, srch_rec_type& out) {
  size_t length = checked_length(rec, avail, kSrchRecHeaderBytes, kSrchRecCode);
  if (length == 0) return false;
  const LeView r(rec, length);  // the header lies wholly within it
  uint16_t count = r.u16(23).value_or(0);
  if (kSrchRecHeaderBytes + 2 * size_t{count} > length) return false;
  if (rec[12] >= sizeof gains / sizeof gains[0]) return false;
  out.length = static_cast<uint16_t>(length);
  out.stamp = qw_from_bytes(rec + 4);
  out.gain_index = rec[12];
  out.integ_len = rec[13];
  out.noncoh_count = rec[14];
  out.pilot = r.u16(15).value_or(0);
  out.win_end = r.u16(17).value_or(0);
  out.count = count;
  out.energies = rec + kSrchRecHeaderBytes;
  return true;
}

bool fing_rec_read(const uint8_t* rec, size_t avail, fing_rec_type& out) {
  size_t length = checked_length(rec, avail, kFingRecBytes, kFingRecCode);
  if (length == 0) return false;
  const LeView r(rec, length);  // the whole record lies within it
  out.length = static_cast<uint16_t>(length);
  out.stamp = qw_from_bytes(rec + 4);
  for (int f = 0; f < kFingCount; ++f) {
    out.pn[f] = r.u16(12 + 2 * size_t(f)).value_or(0);
    out.pos[f] = r.u16(18 + 2 * size_t(f)).value_or(0);
    out.energy[f] = rec[24 + f];
  }
  return true;
}

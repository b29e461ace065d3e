#include "analyzer/srch_rec.h"

namespace {

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The record's own length when it lies within avail and holds at least
// min_length bytes and the expected code; else 0.
size_t checked_length(const uint8_t* rec, size_t avail, size_t min_length, uint16_t code) {
  if (avail < 4) return 0;
  size_t length = get16(rec);
  if (length > avail || length < min_length || get16(rec + 2) != code) return 0;
  return length;
}

}  // namespace

bool srch_rec_read(const uint8_t* rec, size_t avail, srch_rec_type& out) {
  size_t length = checked_length(rec, avail, kSrchRecHeaderBytes, kSrchRecCode);
  if (length == 0) return false;
  uint16_t count = get16(rec + 23);
  if (kSrchRecHeaderBytes + 2 * size_t{count} > length) return false;
  if (rec[12] >= sizeof gains / sizeof gains[0]) return false;
  out.length = static_cast<uint16_t>(length);
  out.stamp = qw_from_bytes(rec + 4);
  out.gain_index = rec[12];
  out.integ_len = rec[13];
  out.noncoh_count = rec[14];
  out.pilot = get16(rec + 15);
  out.win_end = get16(rec + 17);
  out.count = count;
  out.energies = rec + kSrchRecHeaderBytes;
  return true;
}

bool fing_rec_read(const uint8_t* rec, size_t avail, fing_rec_type& out) {
  size_t length = checked_length(rec, avail, kFingRecBytes, kFingRecCode);
  if (length == 0) return false;
  out.length = static_cast<uint16_t>(length);
  out.stamp = qw_from_bytes(rec + 4);
  for (int f = 0; f < kFingCount; ++f) {
    out.pn[f] = get16(rec + 12 + 2 * f);
    out.pos[f] = get16(rec + 18 + 2 * f);
    out.energy[f] = rec[24 + f];
  }
  return true;
}

// Readers of the two log records of the searcher and the rake receiver.
//
// Both are log packets: length of the whole record (16 bits, this field
// included), record code (16 bits), the 64-bit handset time stamp, then the
// payload. Offsets count from the record start; numbers are low byte first.
//
// Searcher record, code 0x100F:
//   12  1   gain index 0..3 (gains 2, 4, 8, 32)
//   13  1   integration length
//   14  1   non-coherent count
//   15  2   pilot word: bits 0..8 PN offset, then the flags below
//   17  2   window end position, 1/8 chip
//   19  4   not used
//   23  2   number of energy values n
//   25  2n  energies, one per half chip, ending at the window end
//
// Finger record, code 0x100B:
//   12  3x2 the fingers' pilot PN offsets
//   18  3x2 the fingers' positions, 1/8 chip
//   24  3x1 the fingers' energies (0: finger idle)
//
// A reader takes the bytes at hand and refuses the record (false) unless its
// own length field lies within them, its code is the expected one and every
// field it reads, the n energies included, lies within that length. A gain
// index above 3 is refused too, so the gain is always in the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"
#include "nv/kv_qw.h"

inline constexpr uint16_t kSrchRecCode = 0x100F;
inline constexpr uint16_t kFingRecCode = 0x100B;
inline constexpr size_t kSrchRecHeaderBytes = 25;  // up to the first energy
inline constexpr size_t kFingRecBytes = 27;
inline constexpr int kFingCount = 3;

// Searcher gain by gain index.
inline constexpr uint16_t gains[4] = {2, 4, 8, 32};

// The pilot word.
inline constexpr uint16_t kSrchPilotPnMask = 0x01FF;
inline constexpr uint16_t kSrchPilotKeepWindow = 0x0400;  // keep the window where it is
inline constexpr uint16_t kSrchPilotNeighbour = 0x0800;
inline constexpr uint16_t kSrchPilotRemaining = 0x1000;
inline constexpr uint16_t kSrchPilotCandidate = 0x4000;
inline constexpr uint16_t kSrchPilotActive = 0x8000;

struct srch_rec_type {
  uint16_t length;  // of the whole record
  qword stamp;
  uint8_t gain_index;  // 0..3
  uint8_t integ_len;
  uint8_t noncoh_count;
  uint16_t pilot;           // PN offset and flags
  uint16_t win_end;         // 1/8 chip
  uint16_t count;           // energy values
  const uint8_t* energies;  // count 16-bit values inside the record read
};

struct fing_rec_type {
  uint16_t length;
  qword stamp;
  uint16_t pn[kFingCount];
  uint16_t pos[kFingCount];  // 1/8 chip
  uint8_t energy[kFingCount];
};

// rec points at the record's length field; avail is the number of bytes there.
bool srch_rec_read(const uint8_t* rec, size_t avail, srch_rec_type& out);
bool fing_rec_read(const uint8_t* rec, size_t avail, fing_rec_type& out);

// Energy value i of a record read by srch_rec_read; 0 for i >= count.
// Inline: the energy loops of the status screen and kvlog call it per value.
inline uint16_t srch_rec_energy(const srch_rec_type& rec, uint16_t i) {
  return LeView(rec.energies, 2 * size_t{rec.count}).u16(2 * size_t{i}).value_or(0);
}
// The largest energy value of a record read by srch_rec_read; 0 for none.
inline uint16_t srch_rec_peak(const srch_rec_type& rec) {
  uint16_t peak = 0;
  LeView(rec.energies, 2 * size_t{rec.count}).each_u16(0, rec.count, [&](uint16_t v) {
    peak = std::max(peak, v);
  });
  return peak;
}
// The record's gain, gains[gain_index].
inline uint16_t srch_rec_gain(const srch_rec_type& rec) { return gains[rec.gain_index & 3]; }

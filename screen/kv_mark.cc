/*
 * Polls the handset for its Markov counters and turns the response into the texts, numbers and
 * colours of the catalogue's fields; it draws nothing itself. mark_get sends the request and picks
 * each value out of the response by its byte offset, marking as unknown the numbers that the
 * response does not reach. Error rates are computed here, as whole hundredths of a percent, and
 * then formatted as fixed-width text. mark_reset sends the separate command that clears the
 * counters.
 */
#include "screen/kv_mark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/kv_poll.h"
#include "screen/kv_field.h"
#include "screen/kv_stat.h"

namespace {

constexpr uint8_t kCmdMarkov = 0x1A;
constexpr uint8_t kCmdMarkovReset = 0x1B;
constexpr int kRows = kMarkRows, kCols = kMarkCols;
constexpr int kDiag[kRows] = {0, 5, 6, 7};  // received = expected, per row
constexpr uint8_t kDiagAttr[kRows] = {0x06, 0x05, 0x03, 0x02};

// Response layout.
constexpr size_t kOffMode = 1, kOffRate = 2, kOffState = 4, kOffTotal = 6, kOffBad = 10,
                 kOffMatrix = 14, kOffBitErrs = 94, kOffRowCounters = 98, kMarkovBytes = 106;

constexpr const char* kModes[] = {"None          ", "8K IS96 Voice ", "8K Loopback   ",
                                  "8K old Markov ", "Data          ", "8K IS96A Voice",
                                  "13K Voice     ", "13K New Markov", "8K New Markov ",
                                  "13K Loopback  ", "13K Old Markov"};
constexpr const char* kRates[] = {"Variable", "Eighth  ", "Quarter ",
                                  "Half    ", "Full    ", "Variable"};

// Cell i counts row by row, so with 10 columns i = 15 is row 1, column 5: the diagonal, coloured
// 0x05. Cells off the diagonal get 0x07.
uint8_t cell_attr(int i) {
  const int r = i / kCols;
  return i % kCols == kDiag[r] ? kDiagAttr[r] : 0x07;
}

// Sets the intensity bit for a value other than zero, so 0x07 becomes 0x0F and counters that have
// moved stand out. Clearing the flag ends the unknown state left by an earlier short response.
void set_num(scr_field_type& f, uint32_t v, uint8_t attr) {
  f.data = v;
  f.vattr = v != 0 ? static_cast<uint8_t>(attr | 0x08) : attr;
  scr_clr_flag(&f, kFlUnknown);
}

void set_unknown(scr_field_type& f) { scr_set_flag(&f, kFlUnknown); }

void set_text(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src); }

}  // namespace

void mark_rate_text(uint32_t hundredths, char* text) {
  char d[8];
  // The limit keeps the number within five digits, which the fixed positions below rely on. 5
  // gives four blanks and a 5, hence "  0.05"; 10000 gives "100.00".
  std::snprintf(d, sizeof d, "%5u", static_cast<unsigned>(std::min<uint32_t>(hundredths, 99999)));
  // "ddd" "." "dd", with a 0 before the point and in the first decimal.
  text[0] = d[0];
  text[1] = d[1];
  text[2] = d[2] == ' ' ? '0' : d[2];
  text[3] = '.';
  text[4] = d[3] == ' ' ? '0' : d[3];
  text[5] = d[4];
  text[6] = '\0';
}

uint32_t mark_row_rate(const uint16_t* row, int r, uint16_t row_counter) {
  uint32_t s = 0;
  for (int c = 0; c < kCols; ++c) s += row[c];
  if (s == 0) return 0;
  // Columns 1 to 4 and the diagonal do not count as errors. In row 1, with 90 in column 5, 4 in
  // column 1, 6 in column 0 and a row counter of 0, s is 100 and bad is 6, so the result is 600,
  // or 6.00 percent.
  const uint32_t bad = s + row_counter - row[kDiag[r]] - row[1] - row[2] - row[3] - row[4];
  return static_cast<uint32_t>(uint64_t{bad} * 10000 / s);
}

void mark_get() {
  const uint8_t req[1] = {kCmdMarkov};
  const poll_rsp r = poll_request(req, 1, kMarkovBytes);
  if (!r.counts()) {
    // A sleeping handset is no failure: the screen keeps its last values. Otherwise only the mode,
    // state, rate and bit errors change, and the matrix stays as last received.
    if (poll_handset_asleep()) return;
    set_text(mark_mode_txt, sizeof mark_mode_txt, "\xA8Que?         ");
    set_text(mark_state_txt, sizeof mark_state_txt, "Dead        ");
    fld_mark_state.vattr = 0x8C;
    set_text(mark_rate_txt, sizeof mark_rate_txt, "0 MPH   ");
    set_unknown(fld_mark_bit_errs);
    return;
  }
  if (r.has(kOffMode, 1)) {
    const uint8_t m = r.u8(kOffMode);
    set_text(mark_mode_txt, sizeof mark_mode_txt,
             m < std::size(kModes) ? kModes[m] : "Huh??       ");
  } else {
    set_text(mark_mode_txt, sizeof mark_mode_txt, "");
  }
  // Undoes the colour that a failed poll gave the state field.
  fld_mark_state.vattr = 0x0F;
  if (r.has(kOffState, 2)) {
    const uint16_t st = r.u16(kOffState);
    set_text(mark_state_txt, sizeof mark_state_txt,
             (st & 0x8000) || st >= kCdmaStates ? "" : cdma_state_names[st]);
  } else {
    set_text(mark_state_txt, sizeof mark_state_txt, "");
  }
  if (r.has(kOffRate, 2)) {
    const uint16_t mr = r.u16(kOffRate);
    set_text(mark_rate_txt, sizeof mark_rate_txt, mr < std::size(kRates) ? kRates[mr] : "        ");
  } else {
    set_text(mark_rate_txt, sizeof mark_rate_txt, "");
  }
  auto num32 = [&](scr_field_type& f, size_t off) {
    if (r.has(off, 4)) {
      f.data = r.u32(off);
      scr_clr_flag(&f, kFlUnknown);
    } else {
      set_unknown(f);
    }
  };
  num32(fld_mark_bit_errs, kOffBitErrs);
  num32(fld_mark_total, kOffTotal);
  num32(fld_mark_bad, kOffBad);
  for (int i = 0; i < kRows * kCols; ++i) {
    if (r.has(kOffMatrix + 2 * i, 2)) {
      set_num(fld_mark_cell[i], r.u16(kOffMatrix + 2 * i), cell_attr(i));
    } else {
      set_unknown(fld_mark_cell[i]);
    }
  }
  for (int row = 0; row < kRows; ++row) {
    // The row counters arrive in reverse order: row 0 is at offset 104 and row 3 at 98.
    const size_t off = kOffRowCounters + 2 * (3 - row);
    if (r.has(off, 2)) {
      set_num(fld_mark_row_count[row], r.u16(off), 0x07);
    } else {
      set_unknown(fld_mark_row_count[row]);
    }
    // The rate needs the row's counter and all 20 bytes of its matrix row; a partial sum would
    // give a wrong percentage.
    if (!r.has(off, 2) || !r.has(kOffMatrix + 2 * kCols * row, 2 * kCols)) {
      set_text(mark_row_rate_txt[row], sizeof mark_row_rate_txt[row], "  ?.??");
      continue;
    }
    uint16_t cells[kCols];
    for (int c = 0; c < kCols; ++c) cells[c] = r.u16(kOffMatrix + 2 * (kCols * row + c));
    mark_rate_text(mark_row_rate(cells, row, r.u16(off)), mark_row_rate_txt[row]);
  }
  if (r.has(kOffTotal, 4) && r.has(kOffBad, 4)) {
    const uint32_t total = r.u32(kOffTotal);
    const uint32_t rate =
        total == 0 ? 0 : static_cast<uint32_t>(uint64_t{r.u32(kOffBad)} * 10000 / total);
    mark_rate_text(rate, mark_err_rate_txt);
  } else {
    set_text(mark_err_rate_txt, sizeof mark_err_rate_txt, "  ?.??");
  }
  static_assert(kOffRowCounters + 8 == kMarkovBytes);
}

// The answer is not looked at here; the screen shows the handset's new counts after the next
// mark_get.
void mark_reset(int) {
  static poll_slot key_slot;  // the keyboard task's own record
  const uint8_t req[1] = {kCmdMarkovReset};
  poll_request_on(key_slot, req, 1, 1);
}

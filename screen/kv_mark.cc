#include "screen/kv_mark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/kv_poll.h"
#include "screen/kv_field.h"
#include "screen/kv_field_util.h"
#include "screen/kv_stat.h"

namespace {

using field_util::field;
using field_util::value;

constexpr uint8_t kCmdMarkov = 0x1A;
constexpr uint8_t kCmdMarkovReset = 0x1B;
constexpr int kRows = 4, kCols = 10;
constexpr int kDiag[kRows] = {0, 5, 6, 7};  // received = expected, per row
constexpr uint8_t kDiagAttr[kRows] = {0x06, 0x05, 0x03, 0x02};
constexpr uint8_t kRowScreen[kRows] = {14, 16, 18, 20};

// Response layout.
constexpr size_t kOffMode = 1, kOffRate = 2, kOffState = 4, kOffTotal = 6, kOffBad = 10,
                 kOffMatrix = 14, kOffBitErrs = 94, kOffRowCounters = 98, kMarkovBytes = 106;

constexpr const char* kModes[] = {"None          ", "8K IS96 Voice ", "8K Loopback   ",
                                  "8K old Markov ", "Data          ", "8K IS96A Voice",
                                  "13K Voice     ", "13K New Markov", "8K New Markov ",
                                  "13K Loopback  ", "13K Old Markov"};
constexpr const char* kRates[] = {"Variable", "Eighth  ", "Quarter ",
                                  "Half    ", "Full    ", "Variable"};

char mode_txt[16] = "", state_txt[14] = "", rate_txt[9] = "", err_rate_txt[7] = "";
char row_rate_txt[kRows][7] = {};

scr_field_type f_mode =
    field(kScrMarkov, 8, 3, 0x0E, "Mode     : ", 19, 3, 0x0F, kFtStr, scr_ptr(mode_txt));
scr_field_type f_state =
    field(kScrMarkov, 8, 4, 0x0E, "State    : ", 19, 4, 0x0F, kFtStr, scr_ptr(state_txt));
scr_field_type f_rate =
    field(kScrMarkov, 8, 5, 0x0E, "Mark Rate: ", 19, 5, 0x0F, kFtStr, scr_ptr(rate_txt));
scr_field_type f_bit_errs = field(kScrMarkov, 8, 7, 0x0E, "Bit Errs :", 19, 7, 0x0F, kFtHex32, 0);
scr_field_type f_total = field(kScrMarkov, 48, 3, 0x0E, "Total Frames:", 62, 3, 0x0F, kFtHex32, 0);
scr_field_type f_bad = field(kScrMarkov, 48, 4, 0x0E, "Bad Frames:   ", 62, 4, 0x0F, kFtHex32, 0);
scr_field_type f_err_rate = field(kScrMarkov, 48, 5, 0x0E, "Err Rate:             %", 64, 5, 0x0F,
                                  kFtStr, scr_ptr(err_rate_txt));
scr_field_type f_cell[kRows * kCols];
scr_field_type f_row_counter[kRows];
scr_field_type f_row_rate[kRows];

uint8_t cell_attr(int i) {
  const int r = i / kCols;
  return i % kCols == kDiag[r] ? kDiagAttr[r] : 0x07;
}

// The fields, then a null.
scr_field_type* varys[7 + kRows * kCols + 2 * kRows + 1];

// The matrix box, rows 9-21.
constexpr auto kBoxTop = field_util::run<75>(0xDA, 0xC4, 0xBF);
constexpr auto kBoxSide = field_util::run<75>(0xB3, ' ', 0xB3);
constexpr auto kBoxBottom = field_util::run<75>(0xC0, 0xC4, 0xD9);

constexpr scr_static_type kStatics[] = {
    {kScrMarkov, 36, 8, 0x4F, " Hit 'C' to Clear "},
    {kScrMarkov, 3, 9, 0x07, kBoxTop.s},
    {kScrMarkov, 3, 10, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 11, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 12, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 13, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 14, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 15, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 16, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 17, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 18, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 19, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 20, 0x07, kBoxSide.s},
    {kScrMarkov, 3, 21, 0x07, kBoxBottom.s},
    {kScrMarkov, 37, 10, 0x0E, "FORWARD"},
    {kScrMarkov, 4, 12, 0x0B, " Expected "},
    {kScrMarkov, 15, 12, 0x0B, "Full D1/2 D1/4 D1/8 BSig Half Quar Eigh FErr Eras"},
    {kScrMarkov, 66, 12, 0x0B, "BErr"},
    {kScrMarkov, 71, 12, 0x0B, "% Bad"},
    {kScrMarkov, 8, 14, 0x0B, "Full"},
    {kScrMarkov, 8, 16, 0x0B, "Half"},
    {kScrMarkov, 5, 18, 0x0B, "Quarter"},
    {kScrMarkov, 6, 20, 0x0B, "Eighth"},
    {0, 0, 0, 0, nullptr},
};

void set_num(scr_field_type& f, uint32_t v, uint8_t attr) {
  f.data = v;
  f.vattr = v != 0 ? static_cast<uint8_t>(attr | 0x08) : attr;
  scr_clr_flag(&f, kFlUnknown);
}

void set_unknown(scr_field_type& f) {
  scr_set_flag(&f, kFlUnknown);
}

void set_text(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);
}

}  // namespace

void mark_init() {
  int n = 0;
  for (scr_field_type* f : {&f_mode, &f_state, &f_rate, &f_bit_errs, &f_total, &f_bad, &f_err_rate})
    varys[n++] = f;
  for (int i = 0; i < kRows * kCols; ++i) {
    f_cell[i] = value(kScrMarkov, static_cast<uint8_t>(15 + 5 * (i % kCols)), kRowScreen[i / kCols],
                      cell_attr(i), kFtHex16, 0);
    varys[n++] = &f_cell[i];
  }
  for (int r = 0; r < kRows; ++r) {
    f_row_counter[r] = value(kScrMarkov, 66, kRowScreen[r], 0x0F, kFtHex16, 0);
    f_row_rate[r] = value(kScrMarkov, 71, kRowScreen[r], 0x0F, kFtStr, scr_ptr(row_rate_txt[r]));
    varys[n++] = &f_row_counter[r];
    varys[n++] = &f_row_rate[r];
  }
  varys[n] = nullptr;
  field_tables_add(varys, nullptr, kStatics);
}

void mark_rate_text(uint32_t hundredths, char* text) {
  char d[8];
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
  const uint32_t bad = s + row_counter - row[kDiag[r]] - row[1] - row[2] - row[3] - row[4];
  return static_cast<uint32_t>(uint64_t{bad} * 10000 / s);
}

void mark_get() {
  const uint8_t req[1] = {kCmdMarkov};
  const poll_rsp r = poll_request(req, 1, kMarkovBytes);
  if (!r.counts()) {
    if (poll_handset_asleep()) return;
    set_text(mode_txt, sizeof mode_txt, "\xA8Que?         ");
    set_text(state_txt, sizeof state_txt, "Dead        ");
    f_state.vattr = 0x8C;
    set_text(rate_txt, sizeof rate_txt, "0 MPH   ");
    set_unknown(f_bit_errs);
    return;
  }
  if (r.has(kOffMode, 1)) {
    const uint8_t m = r.u8(kOffMode);
    set_text(mode_txt, sizeof mode_txt, m < std::size(kModes) ? kModes[m] : "Huh??       ");
  } else {
    set_text(mode_txt, sizeof mode_txt, "");
  }
  f_state.vattr = 0x0F;
  if (r.has(kOffState, 2)) {
    const uint16_t st = r.u16(kOffState);
    set_text(state_txt, sizeof state_txt,
             (st & 0x8000) || st >= kCdmaStates ? "" : cdma_state_names[st]);
  } else {
    set_text(state_txt, sizeof state_txt, "");
  }
  if (r.has(kOffRate, 2)) {
    const uint16_t mr = r.u16(kOffRate);
    set_text(rate_txt, sizeof rate_txt, mr < std::size(kRates) ? kRates[mr] : "        ");
  } else {
    set_text(rate_txt, sizeof rate_txt, "");
  }
  auto num32 = [&](scr_field_type& f, size_t off) {
    if (r.has(off, 4)) {
      f.data = r.u32(off);
      scr_clr_flag(&f, kFlUnknown);
    } else {
      set_unknown(f);
    }
  };
  num32(f_bit_errs, kOffBitErrs);
  num32(f_total, kOffTotal);
  num32(f_bad, kOffBad);
  for (int i = 0; i < kRows * kCols; ++i) {
    if (r.has(kOffMatrix + 2 * i, 2)) {
      set_num(f_cell[i], r.u16(kOffMatrix + 2 * i), cell_attr(i));
    } else {
      set_unknown(f_cell[i]);
    }
  }
  for (int row = 0; row < kRows; ++row) {
    const size_t off = kOffRowCounters + 2 * (3 - row);
    if (r.has(off, 2)) {
      set_num(f_row_counter[row], r.u16(off), 0x07);
    } else {
      set_unknown(f_row_counter[row]);
    }
    if (!r.has(off, 2) || !r.has(kOffMatrix + 2 * kCols * row, 2 * kCols)) {
      set_text(row_rate_txt[row], sizeof row_rate_txt[row], "  ?.??");
      continue;
    }
    uint16_t cells[kCols];
    for (int c = 0; c < kCols; ++c) cells[c] = r.u16(kOffMatrix + 2 * (kCols * row + c));
    mark_rate_text(mark_row_rate(cells, row, r.u16(off)), row_rate_txt[row]);
  }
  if (r.has(kOffTotal, 4) && r.has(kOffBad, 4)) {
    const uint32_t total = r.u32(kOffTotal);
    const uint32_t rate =
        total == 0 ? 0 : static_cast<uint32_t>(uint64_t{r.u32(kOffBad)} * 10000 / total);
    mark_rate_text(rate, err_rate_txt);
  } else {
    set_text(err_rate_txt, sizeof err_rate_txt, "  ?.??");
  }
  static_assert(kOffRowCounters + 8 == kMarkovBytes);
}

void mark_reset(int) {
  static poll_slot key_slot;  // the keyboard task's own record
  const uint8_t req[1] = {kCmdMarkovReset};
  poll_request_on(key_slot, req, 1, 1);
}

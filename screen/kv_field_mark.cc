// The Markov statistics screen (7): the frame-rate matrix of expected against
// received rate, its row counters and error rates, and the summary fields.
// The Markov request fills them.
#include <array>
#include <utility>

#include "screen/kv_field.h"
#include "screen/kv_field_util.h"

using field_util::field;
using field_util::value;

char mark_mode_txt[16] = "";
char mark_state_txt[14] = "";
char mark_rate_txt[9] = "";
// Six characters and the terminating zero fill the seven bytes exactly, so a rate written here
// later must not be longer than six characters.
char mark_err_rate_txt[7] = "  0.00";
char mark_row_rate_txt[kMarkRows][7] = {"  0.00", "  0.00", "  0.00", "  0.00"};

scr_field_type fld_mark_mode =
    field(kScrMarkov, 8, 3, 0x07, "Mode     : ", 19, 3, 0x0F, kFtStr, scr_ptr(mark_mode_txt));
scr_field_type fld_mark_state =
    field(kScrMarkov, 8, 4, 0x07, "State    : ", 19, 4, 0x0F, kFtStr, scr_ptr(mark_state_txt));
scr_field_type fld_mark_rate =
    field(kScrMarkov, 8, 5, 0x07, "Mark Rate: ", 19, 5, 0x0F, kFtStr, scr_ptr(mark_rate_txt));
scr_field_type fld_mark_bit_errs =
    field(kScrMarkov, 8, 7, 0x07, "Bit Errs :", 19, 7, 0x0F, kFtHex32, 0);
scr_field_type fld_mark_total =
    field(kScrMarkov, 48, 3, 0x07, "Total Frames:", 62, 3, 0x0F, kFtHex32, 0);
scr_field_type fld_mark_bad =
    field(kScrMarkov, 48, 4, 0x07, "Bad Frames:   ", 62, 4, 0x0F, kFtHex32, 0);
// The label leaves a gap for the value: its percent sign falls on column 70, right behind the six
// characters at columns 64 to 69.
scr_field_type fld_mark_err_rate = field(kScrMarkov, 48, 5, 0x07, "Err Rate:             %", 64, 5,
                                         0x0F, kFtStr, scr_ptr(mark_err_rate_txt));

namespace {

constexpr uint8_t kDiagonalAttr[kMarkRows] = {0x06, 0x05, 0x03, 0x02};

// Counter 10*r + c: expected rate r on row 14 + 2r, received rate c at
// column 15 + 5c; the cells where they agree are coloured.
scr_field_type matrix_cell(int i) {
  // Counter 15 gives r = 1 and c = 5, which is Half expected and Half received, shown at column 40
  // on row 16.
  const int r = i / kMarkCols;
  const int c = i % kMarkCols;
  // The columns D1/2 to BSig stand between Full and Half, so the matching column is 0 for row 0
  // and r + 4 for the rest. The coloured counters are 0, 15, 26 and 37.
  const uint8_t attr = c == (r == 0 ? 0 : r + 4) ? kDiagonalAttr[r] : 0x07;
  return value(kScrMarkov, static_cast<uint8_t>(15 + 5 * c), static_cast<uint8_t>(14 + 2 * r), attr,
               kFtHex16, 0);
}

scr_field_type row_counter(int r) {
  return value(kScrMarkov, 66, static_cast<uint8_t>(14 + 2 * r), 0x0F, kFtHex16, 0);
}

scr_field_type row_rate(int r) {
  // Each row points at its own text buffer, so the rate is changed by writing
  // mark_row_rate_txt[r].
  return value(kScrMarkov, 71, static_cast<uint8_t>(14 + 2 * r), 0x0F, kFtStr,
               scr_ptr(mark_row_rate_txt[r]));
}

template <size_t... I>
std::array<scr_field_type, sizeof...(I)> cells(std::index_sequence<I...>) {
  // The index pack expands to one matrix_cell call for each index from 0 up, in order, which saves
  // writing out 40 initialisers.
  return {matrix_cell(static_cast<int>(I))...};
}

}  // namespace

// cell_builder fills this array further down. It assigns in place, so addresses of the elements
// taken earlier stay valid.
scr_field_type fld_mark_cell[kMarkRows * kMarkCols];
scr_field_type fld_mark_row_count[kMarkRows] = {row_counter(0), row_counter(1), row_counter(2),
                                                row_counter(3)};
scr_field_type fld_mark_row_rate[kMarkRows] = {row_rate(0), row_rate(1), row_rate(2), row_rate(3)};

namespace {

struct cell_builder {
  cell_builder() {
    const auto built = cells(std::make_index_sequence<kMarkRows * kMarkCols>{});
    for (size_t i = 0; i < built.size(); ++i) fld_mark_cell[i] = built[i];
  }
};
// Defined only for its constructor, which runs during static initialisation. It must stay below
// fld_mark_cell, so that the array is initialised before it is filled; initialisers in other
// source files cannot rely on the cells being ready.
const cell_builder build_cells;

// The matrix box: a single-line frame over rows 9-21, columns 3-77.
constexpr auto kBoxTop = field_util::run<75>(0xDA, 0xC4, 0xBF);
// The table keeps pointers into these texts, so they must be namespace-scope constants. 75
// characters from column 3 end at column 77.
constexpr auto kBoxBottom = field_util::run<75>(0xC0, 0xC4, 0xD9);
constexpr auto kBoxSide = field_util::fill<1>(0xB3);

// An upper bound: 34 texts and the terminator are used, and the zeroed rest has null texts.
constexpr int kMarkStatics = 40;

constexpr std::array<scr_static_type, kMarkStatics> make_mark_statics() {
  std::array<scr_static_type, kMarkStatics> t{};
  int n = 0;
  t[n++] = {kScrMarkov, 36, 8, 0x4F, " Hit 'C' to Clear "};
  t[n++] = {kScrMarkov, 3, 9, 0x07, kBoxTop.s};
  for (uint8_t r = 10; r <= 20; ++r) {
    t[n++] = {kScrMarkov, 3, r, 0x07, kBoxSide.s};
    t[n++] = {kScrMarkov, 77, r, 0x07, kBoxSide.s};
  }
  t[n++] = {kScrMarkov, 3, 21, 0x07, kBoxBottom.s};
  t[n++] = {kScrMarkov, 37, 10, 0x0E, "FORWARD"};
  // Each name takes five columns including its blanks, matching the 15 + 5c of matrix_cell: BSig,
  // column 4, starts at 35.
  t[n++] = {kScrMarkov, 15, 12, 0x0E, "Full D1/2 D1/4 D1/8 BSig Half Quar Eigh FErr Eras"};
  t[n++] = {kScrMarkov, 66, 12, 0x0E, "BErr"};
  t[n++] = {kScrMarkov, 71, 12, 0x0E, "% Bad"};
  t[n++] = {kScrMarkov, 4, 12, 0x0E, " Expected "};
  t[n++] = {kScrMarkov, 8, 14, 0x0E, "Full"};
  t[n++] = {kScrMarkov, 8, 16, 0x0E, "Half"};
  t[n++] = {kScrMarkov, 5, 18, 0x0E, "Quarter"};
  t[n++] = {kScrMarkov, 6, 20, 0x0E, "Eighth"};
  // The null text ends the list; the counting loop in field_mark_statics stops on it.
  t[n] = {0, 0, 0, 0, nullptr};
  return t;
}

constexpr auto kMarkStaticsTab = make_mark_statics();

}  // namespace

const scr_static_type* field_mark_statics(size_t* n) {
  // The count leaves out the terminator, so *n becomes 34. n must not be null.
  size_t i = 0;
  while (kMarkStaticsTab[i].text) ++i;
  *n = i;
  return kMarkStaticsTab.data();
}

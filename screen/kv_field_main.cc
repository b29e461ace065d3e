// The main screen (1): memory windows, port pairs and link counters.
#include "screen/kv_field.h"
#include "screen/kv_field_util.h"

using field_util::field;
using field_util::value;

namespace {

// The segment takes the upper 16 bits and the offset the lower 16, so 0040:0000 is written
// 0x00400000. The windows in win_main and win_sub all start at this address.
constexpr uint32_t kAddr0040 = 0x00400000;  // 0040:0000

// The window records point at these buffers, so the buffers need static storage. Each has the full
// kWindowBufBytes whatever the starting count, which lets a count grow to 64 without a new buffer.
uint8_t win_main_buf[kMainWindows][kWindowBufBytes];
uint8_t win_sub_buf[2][kWindowBufBytes];
uint8_t win_pc_buf[kWindowBufBytes];
uint8_t win_nv_buf[kWindowBufBytes];   // nv_mem
uint8_t win_voc_buf[kWindowBufBytes];  // voc_mem1

constexpr const char* kWindowLabels[kMainWindows] = {
    "WINDOW 1", "WINDOW 2", "WINDOW 3", "WINDOW 4", "WINDOW 5", "WINDOW 6", "WINDOW 7",
};
// kWindowLabels and the three tables here are parallel: index i describes WINDOW i+1. Both
// win_main and fld_window read column and row from them, so a grid and its label move together.
constexpr uint8_t kWindowCol[kMainWindows] = {4, 17, 17, 17, 30, 30, 44};
constexpr uint8_t kWindowRow[kMainWindows] = {3, 3, 10, 17, 3, 14, 3};
// Each count is a multiple of 4 and fits the buffer; WINDOW 1 with 64 fills its buffer completely.
constexpr uint8_t kWindowCount[kMainWindows] = {64, 16, 16, 16, 32, 28, 16};

// A window whose label is at (col, row): the address one row below and one
// column right, the grid under the address at the label's column. On: cell
// attribute 7 and a bright label; off: 8 and a dim label.
scr_window_type window(uint32_t addr, uint16_t dtype, uint8_t col, uint8_t row, uint8_t count,
                       uint8_t* buf, bool on) {
  // The grid starts two rows below the label: label row 3 gives grid row 5, and row 4 stays free
  // for the address that window_field places there.
  return scr_window_type{
      addr,  dtype, col, static_cast<uint8_t>(row + 2), static_cast<uint8_t>(on ? 7 : 8),
      count, buf,   -1};
}

scr_field_type window_field(uint8_t scrn, const char* label, uint8_t col, uint8_t row,
                            scr_window_type* w, bool on, uint8_t flags = 0) {
  // The address goes one row down and one column right of the label, so WINDOW 1 with its label at
  // (4,3) shows its address at (5,4). The field refers to the window record through w, which must
  // therefore outlive it.
  scr_field_type f =
      field(scrn, col, row, on ? 0x0F : 0x07, label, static_cast<uint8_t>(col + 1),
            static_cast<uint8_t>(row + 1), 0x0E, kFtWindow, scr_ptr(w), nullptr, 0, flags);
  // The on state is kept here as well as in the cell attribute chosen by window(). Pass the same
  // value of on to both helpers for one window, or label and grid will disagree.
  f.owner = on ? 1 : 0;
  return f;
}

// A zoomable window: its zoom group in the second owner byte.
scr_field_type zoom_group(scr_field_type f, uint8_t group) {
  // The field comes in by value, so the changed copy has to be returned. WINDOW 1, 2 and 5 get
  // groups 1, 2 and 3.
  f.owner_w = group;
  return f;
}

// Port pairs: the owner word holds the pair index, the first owner byte 1 for
// the address field and 2 for the value field.
scr_field_type port_addr(int i) {
  // Pair 0 alone carries the heading, on row 7 above the list; the others pass nullptr. The
  // address of pair i is on row 8 + i, so pair 3 is on row 11.
  scr_field_type f =
      field(kScrMain, 61, 7, 0x0F, i == 0 ? "INP/OUTP" : nullptr, 61, static_cast<uint8_t>(8 + i),
            0x07, kFtHex16, 0, nullptr, static_cast<uint16_t>(i));
  f.owner_b = 1;
  return f;
}

scr_field_type port_val(int i) {
  // Pairs 0 to 5 show an 8-bit value, pairs 6 and 7 a 16-bit one. The row formula must match
  // port_addr so that address and value share a line.
  scr_field_type f =
      value(kScrMain, 67, static_cast<uint8_t>(8 + i), 0x07, i < 6 ? kFtHex8 : kFtHex16, 0);
  f.owner = static_cast<uint16_t>(i);
  f.owner_b = 2;
  return f;
}

}  // namespace

// The order of the elements is the window number. fld_window takes the address of the element with
// the same index, so both lists must be changed together.
scr_window_type win_main[kMainWindows] = {
    window(kAddr0040, 0, kWindowCol[0], kWindowRow[0], kWindowCount[0], win_main_buf[0], true),
    window(kAddr0040, 0, kWindowCol[1], kWindowRow[1], kWindowCount[1], win_main_buf[1], true),
    window(kAddr0040, 0, kWindowCol[2], kWindowRow[2], kWindowCount[2], win_main_buf[2], true),
    window(kAddr0040, 0, kWindowCol[3], kWindowRow[3], kWindowCount[3], win_main_buf[3], true),
    window(kAddr0040, 0, kWindowCol[4], kWindowRow[4], kWindowCount[4], win_main_buf[4], true),
    window(kAddr0040, 0, kWindowCol[5], kWindowRow[5], kWindowCount[5], win_main_buf[5], true),
    window(kAddr0040, 0, kWindowCol[6], kWindowRow[6], kWindowCount[6], win_main_buf[6], true),
};
// These two lie in column 4 like WINDOW 1, at label rows 10 and 17, the positions written again in
// fld_subwindow.
scr_window_type win_sub[2] = {
    window(kAddr0040, 0, 4, 10, 16, win_sub_buf[0], true),
    window(kAddr0040, 0, 4, 17, 16, win_sub_buf[1], true),
};
scr_window_type win_pc = window(0, 0, 44, 10, 16, win_pc_buf, false);
scr_window_type win_nv = window(0, 0, 44, 17, 16, win_nv_buf, false);
// This window starts with type 1 where the others start with 0, and its field adds kFlTypeLock and
// kFlWord to go with it.
scr_window_type win_voc = window(0x000004CC, 1, 61, 17, 16, win_voc_buf, false);

scr_field_type fld_window[kMainWindows] = {
    zoom_group(
        window_field(kScrMain, kWindowLabels[0], kWindowCol[0], kWindowRow[0], &win_main[0], true),
        1),
    zoom_group(
        window_field(kScrMain, kWindowLabels[1], kWindowCol[1], kWindowRow[1], &win_main[1], true),
        2),
    window_field(kScrMain, kWindowLabels[2], kWindowCol[2], kWindowRow[2], &win_main[2], true),
    window_field(kScrMain, kWindowLabels[3], kWindowCol[3], kWindowRow[3], &win_main[3], true),
    zoom_group(
        window_field(kScrMain, kWindowLabels[4], kWindowCol[4], kWindowRow[4], &win_main[4], true),
        3),
    window_field(kScrMain, kWindowLabels[5], kWindowCol[5], kWindowRow[5], &win_main[5], true),
    window_field(kScrMain, kWindowLabels[6], kWindowCol[6], kWindowRow[6], &win_main[6], true),
};
// Built on screen 99 because WINDOW 1 starts with its 64 bytes. The records are otherwise complete
// and marked on.
scr_field_type fld_subwindow[2] = {
    window_field(kScrParked, nullptr, 4, 10, &win_sub[0], true),
    window_field(kScrParked, nullptr, 4, 17, &win_sub[1], true),
};
scr_field_type fld_pc_window = window_field(kScrMain, "PC", 44, 10, &win_pc, false);
scr_field_type fld_nv_window = window_field(kScrMain, "NVM", 44, 17, &win_nv, false);
scr_field_type fld_voc_window =
    window_field(kScrMain, "VOCODER", 61, 17, &win_voc, false, kFlTypeLock | kFlWord);

scr_field_type fld_port_addr[kPortPairs] = {port_addr(0), port_addr(1), port_addr(2), port_addr(3),
                                            port_addr(4), port_addr(5), port_addr(6), port_addr(7)};
scr_field_type fld_port_val[kPortPairs] = {port_val(0), port_val(1), port_val(2), port_val(3),
                                           port_val(4), port_val(5), port_val(6), port_val(7)};

// The fields below hold the addresses of these counters, not their values, so a module updates the
// variable and leaves the field alone. The 16-bit width must match kFtPHex16.
uint16_t com_pkts_value = 0, com_errs_value = 0, bad_pkts_value = 0, timeouts_value = 0;
// The nine characters of the label fill columns 61 to 69, which puts the value directly behind it
// at column 70.
scr_field_type fld_com_pkts =
    field(kScrMain, 61, 3, 0x07, "COM Pkts:", 70, 3, 0x0F, kFtPHex16, scr_ptr(&com_pkts_value));
scr_field_type fld_com_errs =
    field(kScrMain, 61, 4, 0x07, "COM Errs:", 70, 4, 0x0F, kFtPHex16, scr_ptr(&com_errs_value));
scr_field_type fld_bad_pkts =
    field(kScrMain, 61, 5, 0x07, "Bad Pkts:", 70, 5, 0x0F, kFtPHex16, scr_ptr(&bad_pkts_value));
scr_field_type fld_timeouts =
    field(kScrMain, 61, 6, 0x07, "Timeouts:", 70, 6, 0x0F, kFtPHex16, scr_ptr(&timeouts_value));
// The text is in place from the start; attribute 0 is black on black and hides it until another
// attribute is set.
scr_field_type fld_mobile_msgs = value(kScrMain, 2, 23, 0x00, kFtStr, scr_ptr("Mobile Messages"));

size_t field_window_capacity(const scr_window_type* w) {
  // Windows are recognised by address, so a copy of a catalogue window is treated as a foreign
  // one. A window added to the catalogue must be added here too, or its capacity drops to its
  // current count.
  const scr_window_type* const ours[] = {&win_main[0], &win_main[1], &win_main[2], &win_main[3],
                                         &win_main[4], &win_main[5], &win_main[6], &win_sub[0],
                                         &win_sub[1],  &win_pc,      &win_nv,      &win_voc};
  for (const scr_window_type* o : ours) {
    if (o == w) return kWindowBufBytes;
  }
  // A foreign window showing 16 bytes yields 16, and a null pointer yields 0.
  return w != nullptr ? w->count : 0;
}

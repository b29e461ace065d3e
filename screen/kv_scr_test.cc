/*
 * Exercises the drawing code by reading characters and attributes back from the cell array after
 * each draw. The draw tests clear the screen and call draw_field or scr_draw directly, while the
 * table tests go through scr_init with small shared tables. scr_init changes the shared windows in
 * place, but a second run gives the same result, so the tests do not depend on their order.
 */
#include "screen/kv_scr.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/kv_disp.h"

namespace {

// Blank cells come back as spaces, so expected strings must include the padding.
std::string row_text(int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(scr_at(c, row).ch);
  return s;
}

TEST(DrawField, UnknownFlagShowsQuestionMarks) {
  scr_clear();
  uint16_t v = 0x1234;
  draw_field(10, 5, 0x07, kFtPHex16, scr_ptr(&v), kFlUnknown);
  EXPECT_EQ(row_text(5, 10, 4), "????");
  // 0xFFFB read as a signed 16-bit number is 65531 - 65536 = -5, right-aligned in five columns.
  draw_field(10, 6, 0x1F, kFtDec16, 0xFFFB, 0);
  EXPECT_EQ(row_text(6, 10, 5), "   -5");
  EXPECT_EQ(scr_at(10, 6).attr, 0x1F);
  // Strings are drawn whatever the flags.
  draw_field(10, 7, 0x07, kFtStr, scr_ptr("text"), kFlUnknown);
  EXPECT_EQ(row_text(7, 10, 4), "text");
}

TEST(ScrDraw, RunsOnToTheNextRowAndStopsAtTheEnd) {
  scr_clear();
  EXPECT_EQ(scr_draw(78, 3, 0x07, "abcd"), 2);
  EXPECT_EQ(row_text(3, 78, 2), "ab");
  EXPECT_EQ(row_text(4, 0, 2), "cd");
  // The text starts at cell 24 * 80 + 78 = 1998, so x and y take the last two cells and z has
  // none.
  scr_draw(78, 24, 0x07, "xyz");  // past the last cell: nothing written, no overrun
  EXPECT_EQ(row_text(24, 78, 2), "xy");
}

struct window_case {
  uint16_t dtype;
  int8_t cursor;
  uint8_t flags;
  const char* row0;  // the grid's first row, 12 columns
  // Counted from the grid's left edge, not the screen's: byte 2 at three columns a byte gives 6,
  // which is screen column 10 for a grid at column 4.
  int hi_col;        // a column drawn 0x4F, or -1
};

TEST(DrawField, WindowGridTemplates) {
  uint8_t buf[16] = {0x01, 0x02, 0x03, 0x04, 'A', 0, 'C', 'D'};
  // clang-format off
  const window_case cases[] = {
      {0, -1, 0, " 01 02 03 04", -1},
      {1, -1, 0, " 0201  0403 ", -1},   // the higher-addressed byte first
      {2, -1, 0, "  04030201  ", -1},
      {0, 2, 0, " 01 02 03 04", 6},    // the cursor cell highlighted
      {0, -1, kFlUnknown, " ?? ?? ?? ??", -1},
  };
  // clang-format on
  for (const window_case& c : cases) {
    scr_clear();
    // Built afresh for each case and drawn without scr_init, which would reset the cursor to -1
    // and undo the highlight case.
    scr_window_type w{0x00400010, c.dtype, 4, 6, 0x07, 16, buf, c.cursor};
    draw_field(5, 5, 0x0E, kFtWindow, scr_ptr(&w), c.flags);
    EXPECT_EQ(row_text(5, 5, 9), "0040:0010") << c.dtype;  // the address is never "?"
    EXPECT_EQ(row_text(6, 4, 12), c.row0) << "dtype " << c.dtype << " cursor " << int{c.cursor};
    if (c.hi_col >= 0) {
      EXPECT_EQ(scr_at(4 + c.hi_col, 6).attr, 0x4F);
      EXPECT_EQ(scr_at(4, 6).attr, 0x07);
    }
  }
  scr_clear();
  scr_window_type chars{0, 3, 4, 6, 0x07, 16, buf, -1};
  draw_field(5, 5, 0x0E, kFtWindow, scr_ptr(&chars), 0);
  // Row 7 is the grid's second row, holding bytes 4 to 7, where the buffer has letters around a
  // zero byte.
  EXPECT_EQ(row_text(7, 4, 12), " A     C  D ");  // a zero byte as a blank
}

// Small tables for scr_init and scr_activate.
uint8_t wbuf[64];
// clang-format off
scr_window_type w_zero{0, 0, 0, 10, 7, 0, wbuf, 5};
// Both windows start with cursor 5, so that the reset to -1 can be seen.
scr_window_type w_odd{0, 0, 20, 10, 7, 18, wbuf, 5};
// Screen 0 is allowed here because the field is used in the varying table; f_edit0 is the same
// case in an edit table, which is an error.
scr_field_type f_global{0, 1, 1, 7, "GLOBAL", 10, 1, 7, kFtHex8, 0x12, nullptr, 0, 0, 0, 0, 0};
scr_field_type f_win0{3, 0, 8, 7, "W0", 1, 9, 7, kFtWindow, scr_ptr(&w_zero), nullptr, 0, 0, 0, 0, 0};
scr_field_type f_win1{3, 20, 8, 7, "W1", 21, 9, 7, kFtWindow, scr_ptr(&w_odd), nullptr, 0, 0, 0, 0, 0};
scr_field_type f_edit4{4, 1, 3, 7, "EDIT4", 10, 3, 7, kFtHex8, 0, nullptr, 0, 0, 0, 0, 0};
scr_field_type f_edit0{0, 1, 3, 7, "BAD", 10, 3, 7, kFtHex8, 0, nullptr, 0, 0, 0, 0, 0};
// clang-format on
const scr_static_type statics[] = {
    {0, 0, 0, 7, "ALL"}, {3, 0, 2, 7, "THREE"}, {0, 0, 0, 0, nullptr}};
// One window is reached through this table and the other through the edit table, so both
// preparation loops of scr_init are covered.
scr_field_type* const varys[] = {&f_global, &f_win0, nullptr};
const scr_edit_type edits[] = {{&f_win1, nullptr, nullptr, nullptr, nullptr},
                               {&f_edit4, nullptr, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

TEST(ScrInit, PreparesWindowsAndActivates) {
  scr_init(3, statics, varys, edits);
  EXPECT_EQ(w_zero.count, 16);  // 0 becomes 16
  EXPECT_EQ(w_odd.count, 16);   // 18 is rounded down
  EXPECT_EQ(w_zero.cursor, -1);
  EXPECT_EQ(scr_cur_scrn, 3);
  EXPECT_EQ(scr_cursor_row(), kScrCursorHidden);
  EXPECT_EQ(row_text(0, 0, 3), "ALL");
  EXPECT_EQ(row_text(2, 0, 5), "THREE");
  EXPECT_EQ(row_text(8, 20, 2), "W1");    // edit label on its own screen
  EXPECT_EQ(row_text(3, 1, 5), "     ");  // not another screen's
  EXPECT_EQ(row_text(9, 21, 4), "    ");  // values are left to the refresher
}

// Starting with scr_init makes screen 3 current whatever ran before, which fixes the first
// returned value.
TEST(ScrActivate, EditLabelsOnlyOnTheirScreenAndReturnsThePrevious) {
  scr_init(3, statics, varys, edits);
  EXPECT_EQ(scr_activate(4), 3);
  EXPECT_EQ(row_text(3, 1, 5), "EDIT4");
  EXPECT_EQ(row_text(8, 20, 2), "  ");
  EXPECT_EQ(row_text(1, 1, 6), "GLOBAL");  // a global varying label
  EXPECT_EQ(scr_activate(0), 4);           // 0: the current screen again
}

// At namespace scope because the hook is a plain function pointer, so the lambda cannot capture a
// local.
std::string table_error_label;

TEST(ScrInit, GlobalEditFieldIsATableError) {
  const scr_edit_type bad[] = {{&f_edit0, nullptr, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};
  table_error_label.clear();
  // Must be installed before scr_init: the default handler would wait for a key and end the test
  // program.
  scr_set_table_error_hook([](const char* label) { table_error_label = label; });
  scr_init(3, statics, varys, bad);
  scr_set_table_error_hook(nullptr);
  EXPECT_EQ(table_error_label, "BAD");
}

}  // namespace

#include "screen/kv_disp.h"

#include "platform/term_screen.h"

scr_cell VIDEO[kScrCells];

namespace {
int cursor_col = 0;
int cursor_row = kScrCursorHidden;
disp_change_hook change_hook = nullptr;
}  // namespace

void disp_touch() {
  if (change_hook) change_hook();
}
void disp_set_change_hook(disp_change_hook hook) { change_hook = hook; }

void scr_clear() {
  for (scr_cell& c : VIDEO) c = scr_cell{};
  disp_touch();
}

void scr_cursor(int column, int row) {
  if (column == cursor_col && row == cursor_row) return;
  cursor_col = column;
  cursor_row = row;
  disp_touch();
}

int scr_cursor_col() { return cursor_col; }
int scr_cursor_row() { return cursor_row; }

void scr_put(int column, int row, uint8_t ch, uint8_t attr) {
  if (column < 0 || column >= kScrCols || row < 0 || row >= kScrRows) return;
  scr_cell& c = VIDEO[row * kScrCols + column];
  if (c.ch == ch && c.attr == attr) return;
  c.ch = ch;
  c.attr = attr;
  disp_touch();
}

void disp_flush() {
  term_screen_flush(reinterpret_cast<const uint8_t*>(VIDEO), cursor_col, cursor_row);
}

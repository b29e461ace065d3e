/*
 * Keeps the text screen in memory and records which drawer owns each cell, so that a repaint can
 * learn what others overwrote. Cell writes by position or text go through put_at, which settles
 * ownership, stores the cell and tells its caller whether to run the change hook. Clearing or
 * touching drops all ownership and moves the generation on, without calling the lost hook. The
 * terminal is updated only by disp_flush.
 */
#include "screen/kv_disp.h"

#include <cstring>

#include "platform/term_screen.h"

scr_cell VIDEO[kScrCells];

namespace {
int cursor_col = 0;
int cursor_row = kScrCursorHidden;
disp_change_hook change_hook = nullptr;

uint16_t cell_owner[kScrCells];  // 0: no owner
uint16_t drawer = 0;             // the owner drawing now, 0 outside a draw
disp_lost_hook lost_hook = nullptr;
uint32_t generation = 0;
uint64_t put_count = 0;

void changed() {
  if (change_hook) change_hook();
}

void disown_all() {
  std::memset(cell_owner, 0, sizeof cell_owner);
  ++generation;
}
}  // namespace

void disp_touch() {
  disown_all();
  changed();
}
void disp_set_change_hook(disp_change_hook hook) { change_hook = hook; }
void disp_set_lost_hook(disp_lost_hook hook) { lost_hook = hook; }
void disp_draw_begin(uint16_t owner) { drawer = owner; }
void disp_draw_end() { drawer = 0; }
uint32_t disp_generation() { return generation; }
uint64_t disp_put_count() { return put_count; }

void scr_clear() {
  for (scr_cell& c : VIDEO) c = scr_cell{};
  disp_touch();
}

void scr_cursor(int column, int row) {
  if (column == cursor_col && row == cursor_row) return;
  cursor_col = column;
  cursor_row = row;
  changed();
}

int scr_cursor_col() { return cursor_col; }
int scr_cursor_row() { return cursor_row; }

namespace {
// Writes cell i; true when it changed. *told is the owner last told of a
// lost cell in this write (a text's cells mostly share their old owner).
inline bool put_at(int i, uint8_t ch, uint8_t attr, uint16_t* told) {
  ++put_count;
  scr_cell& c = VIDEO[i];
  const bool same = c.ch == ch && c.attr == attr;
  // A named drawer takes the cell even when its content already matches; a write outside a draw
  // takes it only by changing it. This must come before the return for an unchanged cell.
  if (const uint16_t owner = cell_owner[i]; owner != drawer && (drawer != 0 || !same)) {
    if (owner != 0 && owner != *told && lost_hook) {
      lost_hook(owner);
      *told = owner;
    }
    cell_owner[i] = drawer;
  }
  if (same) return false;
  c.ch = ch;
  c.attr = attr;
  return true;
}
}  // namespace

void scr_put(int column, int row, uint8_t ch, uint8_t attr) {
  if (column < 0 || column >= kScrCols || row < 0 || row >= kScrRows) return;
  uint16_t told = 0;
  if (put_at(row * kScrCols + column, ch, attr, &told)) changed();
}

int disp_put_text(int at, const char* text, uint8_t attr) {
  bool any = false;
  uint16_t told = 0;
  for (const char* p = text; p && *p; ++p, ++at) {
    // Skipped characters still count: "abc" at -2 puts "c" in cell 0 and returns 1.
    if (at < 0) continue;
    if (at >= kScrCells) break;
    any |= put_at(at, static_cast<uint8_t>(*p), attr, &told);
  }
  if (any) changed();
  return at;
}

void disp_flush() {
  term_screen_flush(reinterpret_cast<const uint8_t*>(VIDEO), cursor_col, cursor_row);
}

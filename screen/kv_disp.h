// The 80 x 25 text screen: a cell array of code page 437 characters and PC
// attribute bytes (background in the high nibble, foreground in the low
// nibble, 0x80 blink). Every screen writes it and reads it back; the terminal
// is only a view of it (platform/term_screen.h).
#pragma once

#include <cstdint>

inline constexpr int kScrCols = 80;
inline constexpr int kScrRows = 25;
inline constexpr int kScrCells = kScrCols * kScrRows;
// A cursor row at or beyond this parks the cursor below the visible rows.
inline constexpr int kScrCursorHidden = 26;

struct scr_cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};
static_assert(sizeof(scr_cell) == 2, "the view reads the cells as byte pairs");

// The cell array, row-major (the text screen base).
extern scr_cell VIDEO[kScrCells];

// Blank with attribute 0x07 in every cell.
void scr_clear();
// Places the cursor; a row of 25 or more hides it.
void scr_cursor(int column, int row);
int scr_cursor_col();
int scr_cursor_row();

// Writes one cell; positions outside the array are ignored.
void scr_put(int column, int row, uint8_t ch, uint8_t attr);
inline const scr_cell& scr_at(int column, int row) { return VIDEO[row * kScrCols + column]; }

// Called after a change of the cell array or the cursor, from the task that
// made it. The keyboard task sets it to learn of redraws by other tasks.
using disp_change_hook = void (*)();
void disp_set_change_hook(disp_change_hook hook);
// Sends the cell array and the cursor to the terminal (changed cells only).
void disp_flush();
// For writers of VIDEO that bypass scr_put (a memcpy of a saved row).
void disp_touch();

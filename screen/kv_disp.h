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
// Writes the characters of text in one attribute from cell index at on
// (row-major, running on into the next row), each as scr_put would; cells
// before the array are skipped, the text stops at its end. Returns the index
// after the last character. One call for a field's text rather than one per
// character.
int disp_put_text(int at, const char* text, uint8_t attr);
inline const scr_cell& scr_at(int column, int row) { return VIDEO[row * kScrCols + column]; }

// Called after a change of the cell array or the cursor, from the task that
// made it. The keyboard task sets it to learn of redraws by other tasks.
using disp_change_hook = void (*)();
void disp_set_change_hook(disp_change_hook hook);
// Sends the cell array and the cursor to the terminal (changed cells only).
void disp_flush();
// For writers of VIDEO that bypass scr_put (a memcpy of a saved row): every
// drawer's cells count as overwritten.
void disp_touch();

// Cell ownership, for a repaint that draws only what changed. Writes made
// between disp_draw_begin(owner) and disp_draw_end() belong to that owner
// (1-65535); any other write that changes a cell, or a write by another
// owner, takes the cell away from its owner and calls the lost hook with the
// owner's number (once per owner for the cells of one text). scr_clear and
// disp_touch take every cell away at once: disp_generation then changes
// instead.
using disp_lost_hook = void (*)(uint16_t owner);
void disp_set_lost_hook(disp_lost_hook hook);
void disp_draw_begin(uint16_t owner);
void disp_draw_end();
uint32_t disp_generation();
// scr_put calls so far, written or not (tests count what a repaint draws).
uint64_t disp_put_count();

// The terminal as a view of the text screen's cell array, through ncursesw:
// code page 437 glyphs as Unicode, the 16 PC colours, blink and the cursor.
// Only cells that changed since the last flush are sent. A terminal smaller
// than 80x25 shows one line asking for a larger window; a larger one shows
// the screen at its top left. Used only by the task that holds the processor.
#pragma once

#include <cstdint>

// Opens the terminal on standard input and output (raw mode, no echo), once.
// False when standard output is not a terminal: the view then does nothing.
bool term_screen_open();
bool term_screen_is_open();
// Brings the terminal up to date with cells (2000 pairs of character and
// attribute bytes, row-major); a cursor row of 25 or more hides the cursor.
void term_screen_flush(const uint8_t* cells, int cursor_col, int cursor_row);
// Sounds the terminal bell once (nothing when the view is not open).
void term_screen_bell();
// Restores the terminal. With cells, their non-blank rows follow on the
// restored terminal (the exit texts).
void term_screen_close(const uint8_t* cells);
// Interrupt level: the window size changed (SIGWINCH) or the program came
// back from a stop (SIGCONT); the next flush redraws everything.
void term_screen_invalidate();
// Set by the view: called at interrupt level after term_screen_invalidate so
// that the owner of the display flushes soon.
void term_screen_set_wake(void (*wake)());

// True after term_screen_invalidate until the next flush or size query.
bool term_screen_invalid();
// The terminal's size; false when the view is not open.
bool term_screen_size(int* cols, int* rows);
// Graphics as half-block cells: rows x cols bytes, each the colour of the
// cell's upper half (low nibble) and lower half (high nibble), drawn from the
// top left; note, when not empty, on the row below them. Cells that did not
// change since the last call are not sent. The next term_screen_flush redraws
// the text screen in full.
void term_screen_blocks(const uint8_t* cells, int cols, int rows, const char* note);

// The line shown in a terminal that is too small.
inline constexpr const char* kTermTooSmall =
    "Please make this window at least 80 columns by 25 rows";

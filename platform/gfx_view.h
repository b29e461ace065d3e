// Where the graphics screen is shown: an SDL2 window when a display is
// available (scaled by whole factors, aspect kept), otherwise the terminal as
// Unicode half-block cells in colour, scaled to the terminal's size. Shown at
// most about 60 times a second; closing gives the text screen back.
#pragma once

#include <cstdint>

#include "platform/gfx_fb.h"

enum class gfx_view_kind { none, window, terminal };

// Opens the view once for a run of the graphics screen.
gfx_view_kind gfx_view_open();
gfx_view_kind gfx_view_kind_now();
// Shows fb if it changed since it was last shown and the last showing is at
// least 1/60 s old (always with force).
void gfx_view_present(const gfx_fb& fb, bool force = false);
// A key typed into the window, as a key code of the keyboard (a character,
// upper case, or 256 + the PC scan code), or 0.
uint16_t gfx_view_key();
// Closes the window; the terminal is redrawn from the text screen at the
// next flush.
void gfx_view_close();
// How many times the view has shown a frame since it was opened.
uint32_t gfx_view_frames();

// Half-block cells for a terminal of cols x rows: the picture fitted with its
// aspect into cols x (2 * rows) pixels. Each cell byte is the upper pixel's
// colour in the low nibble and the lower one's in the high nibble. Out:
// cells used across and down. A pixel stands for its block of the buffer: the
// colour most of the block's non-black pixels have, so thin lines stay.
void gfx_view_blocks(const gfx_fb& fb, int cols, int rows, uint8_t* cells, int* used_cols,
                     int* used_rows);

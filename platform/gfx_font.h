// Text on the graphics screen. Font strings read "t'FACE'hHwWb": face
// name, height and width in pixels, best fit. A face comes from the Windows
// font files ("*.FON", any case) of the folder registered by gfx_font_init,
// the strike nearest the height at or below it; "Helv" without such a file is
// the sans-serif face that fontconfig finds, scaled to the height; without
// either, a bitmap font built into the program, so text always appears.
// Text is drawn and measured with the same glyph advances.
#pragma once

#include <string>

#include "platform/gfx_fb.h"

// Registers the font files of dir (once per call; files FreeType cannot read
// are skipped) and selects "t'Helv'h15w15b", which is loaded when text is
// first drawn or measured. Returns the faces registered.
int gfx_font_init(const char* dir = ".");
// Selects a font; false (the current font stays) when spec cannot be read.
bool gfx_font_select(const char* spec);
// Text at (x, y), the top left of its line, in the buffer's current colour;
// transparent between the glyph pixels.
void gfx_text(gfx_fb& fb, int x, int y, const char* text);
int gfx_text_width(const char* text);
// Where the current font came from: "fon", "scalable" or "builtin".
const char* gfx_font_source();
// Test seam: forget every registered face and loaded font; with
// no_fallback, "Helv" does not look for a system face either.
void gfx_font_reset(bool no_fallback = false);

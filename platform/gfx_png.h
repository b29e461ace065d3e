// The graphics screen as a picture: a PNG of its 640 x 480 pixels in their
// current palette colours.
#pragma once

#include <string>

#include "platform/gfx_fb.h"

// True when the whole picture was written to path.
bool gfx_png_write(const gfx_fb& fb, const char* path);
// The first of TA.000.png .. TA.998.png in the current folder that does not
// exist yet; empty when all do.
std::string gfx_png_next_name();

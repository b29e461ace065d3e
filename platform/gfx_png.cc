/*
 * Saves the frame buffer as an 8-bit palette PNG, so pixel rows go to libpng unconverted, and
 * finds a free file name for it.
 */
#include "platform/gfx_png.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>

bool gfx_png_write(const gfx_fb& fb, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports errors by jumping back here with a nonzero value; the block is then skipped, ok
  // stays false and the cleanup below still runs.
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, kGfxW, kGfxH, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = {fb.pal[i].r, fb.pal[i].g, fb.pal[i].b};
    png_set_PLTE(png, info, pal, 16);
    png_write_info(png, info);
    for (int y = 0; y < kGfxH; ++y) png_write_row(png, fb.px[y]);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose comes first so the file is closed either way, and a failed final flush counts as
  // failure.
  return std::fclose(f) == 0 && ok;
}

std::string gfx_png_next_name() {
  char name[16];
  for (int i = 0; i <= 998; ++i) {
    std::snprintf(name, sizeof name, "TA.%03d.png", i);
    if (access(name, F_OK) != 0) return name;
  }
  return {};
}

// The analyzer's graphics screen: an in-memory 640 x 480 frame buffer of
// 16-colour palette indexes, with its own raster operations. Everything is
// clipped to the buffer; nothing is ever written outside it.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kGfxW = 640;
inline constexpr int kGfxH = 480;

struct gfx_rgb {
  uint8_t r, g, b;
};

// The 16 PC colours (8 bits a component).
inline constexpr std::array<gfx_rgb, 16> kGfxPcPalette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

struct gfx_fb {
  // A buffer of static storage is built by the compiler (constant
  // initialisation): the program's start does not write its 300 KB.
  uint8_t px[kGfxH][kGfxW] = {};
  std::array<gfx_rgb, 16> pal = kGfxPcPalette;
  uint8_t colour = 15;
  int cur_x = 0, cur_y = 0;
  bool solid = true;
  uint32_t changes = 1;  // counts drawing operations, for presentation

  constexpr gfx_fb() = default;
  // All pixels 0, the PC palette, colour 15, the point at (0,0).
  void reset();
  void set_colour(int c) { colour = static_cast<uint8_t>(c & 15); }
  void move_to(int x, int y) {
    cur_x = x;
    cur_y = y;
  }
  // A line from the current point; the point moves to its end.
  void line_to(int x, int y);
  void line(int x0, int y0, int x1, int y1);
  // The rectangle with these corners (any order), filled or as a border.
  void rect(int x0, int y0, int x1, int y1, bool filled);
  void set_solid_fill() { solid = true; }
  // w x h indexes, row by row, put with their top left at (x, y), overwriting.
  void put_image(int x, int y, int w, int h, const uint8_t* idx);
  // Palette index to an RGB value of 6 bits a component.
  void remap(int index, uint8_t r6, uint8_t g6, uint8_t b6);
  void pixel(int x, int y) {
    if (x >= 0 && x < kGfxW && y >= 0 && y < kGfxH) px[y][x] = colour;
  }
  uint8_t at(int x, int y) const {
    return (x >= 0 && x < kGfxW && y >= 0 && y < kGfxH) ? px[y][x] : 0;
  }
};

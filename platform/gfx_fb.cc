#include "platform/gfx_fb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

void gfx_fb::reset() {
  std::memset(px, 0, sizeof px);
  pal = kGfxPcPalette;
  colour = 15;
  cur_x = cur_y = 0;
  solid = true;
  ++changes;
}

void gfx_fb::line(int x0, int y0, int x1, int y1) {
  ++changes;
  // Lines wholly to one side of the buffer draw nothing; the others are
  // walked point by point with each point clipped.
  if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= kGfxW && x1 >= kGfxW) ||
      (y0 >= kGfxH && y1 >= kGfxH)) {
    return;
  }
  if (y0 == y1 && y0 >= 0 && y0 < kGfxH) {  // horizontal: one run
    const int a = std::max(std::min(x0, x1), 0), b = std::min(std::max(x0, x1), kGfxW - 1);
    if (a <= b) std::memset(&px[y0][a], colour, static_cast<size_t>(b - a + 1));
    return;
  }
  // Always walked from the left end, so that a line drawn again in colour 0
  // from its other end erases exactly its own pixels.
  if (x0 > x1 || (x0 == x1 && y0 > y1)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    pixel(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void gfx_fb::line_to(int x, int y) {
  line(cur_x, cur_y, x, y);
  cur_x = x;
  cur_y = y;
}

void gfx_fb::rect(int x0, int y0, int x1, int y1, bool filled) {
  ++changes;
  const int l = std::min(x0, x1), r = std::max(x0, x1);
  const int t = std::min(y0, y1), b = std::max(y0, y1);
  if (!filled) {
    line(l, t, r, t);
    line(l, b, r, b);
    line(l, t, l, b);
    line(r, t, r, b);
    return;
  }
  const int cl = std::max(l, 0), cr = std::min(r, kGfxW - 1);
  if (cl > cr) return;
  for (int y = std::max(t, 0); y <= std::min(b, kGfxH - 1); ++y) {
    std::memset(&px[y][cl], colour, static_cast<size_t>(cr - cl + 1));
  }
}

void gfx_fb::put_image(int x, int y, int w, int h, const uint8_t* idx) {
  ++changes;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int px_x = x + i, px_y = y + j;
      if (px_x >= 0 && px_x < kGfxW && px_y >= 0 && px_y < kGfxH)
        px[px_y][px_x] = idx[j * w + i] & 15;
    }
  }
}

void gfx_fb::remap(int index, uint8_t r6, uint8_t g6, uint8_t b6) {
  ++changes;
  auto c8 = [](uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
  pal[index & 15] = {c8(r6), c8(g6), c8(b6)};
}

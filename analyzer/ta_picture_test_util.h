// For tests that read what the analyzer drew: its pictures (Ctrl-P writes
// TA.NNN.png in kv's folder) as palette indexes. Header only; tests include it.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/gfx_fb.h"
#include "screen/tmux_pane_test_util.h"

namespace ta_picture {

// A picture as palette indexes (16 for a colour not of the palette).
struct picture {
  std::vector<uint8_t> idx;
  bool ok = false;
  int at(int x, int y) const {
    return idx[static_cast<size_t>(y) * kGfxW + static_cast<size_t>(x)];
  }
  int count(int x0, int y0, int x1, int y1, int c) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) n += at(x, y) == c;
    }
    return n;
  }
  // The leftmost and rightmost columns holding colour c in the box.
  std::pair<int, int> span(int x0, int y0, int x1, int y1, int c) const {
    int l = 10000, r = -1;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (at(x, y) == c) l = std::min(l, x), r = std::max(r, x);
      }
    }
    return {l, r};
  }
  // The column of the highest pixel of colour c in the graph.
  int peak_x(int c) const {
    for (int y = 68; y <= 387; ++y) {
      for (int x = 80; x <= 466; ++x) {
        if (at(x, y) == c) return x;
      }
    }
    return -1;
  }
  bool same_area(const picture& o, int x0, int y0, int x1, int y1) const {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (at(x, y) != o.at(x, y)) return false;
      }
    }
    return true;
  }
};

inline picture read_png(const std::filesystem::path& p) {
  picture pic;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return pic;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != kGfxW ||
      img.height != kGfxH) {
    return pic;
  }
  pic.idx.assign(static_cast<size_t>(kGfxW) * kGfxH, 16);
  for (size_t i = 0; i < pic.idx.size(); ++i) {
    for (int c = 0; c < 16; ++c) {
      const gfx_rgb& k = kGfxPcPalette[c];
      if (rgb[3 * i] == k.r && rgb[3 * i + 1] == k.g && rgb[3 * i + 2] == k.b) {
        pic.idx[i] = static_cast<uint8_t>(c);
        break;
      }
    }
  }
  pic.ok = true;
  return pic;
}

// Ctrl-P to kv in the pane, then the picture it wrote in dir (the shots-th
// of the run); shots counts it when it came within the deadline.
inline picture shot(tmux_pane::pane& kv, const std::filesystem::path& dir, int& shots) {
  char name[16];
  std::snprintf(name, sizeof name, "TA.%03d.png", shots);
  const std::filesystem::path p = dir / name;
  kv.keys("C-p");
  picture pic;
  tmux_pane::wait_for(
      [&] {
        if (!std::filesystem::exists(p)) return false;
        pic = read_png(p);
        return pic.ok;
      },
      15000);
  if (pic.ok) ++shots;
  return pic;
}

}  // namespace ta_picture

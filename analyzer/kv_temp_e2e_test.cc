// kv against its built-in simulated handset in a tmux pane, the analyzer in
// SDL's offscreen window: its pictures (Ctrl-P) show the simulated pilots.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx_fb.h"
#include "screen/tmux_pane_test_util.h"

namespace {

namespace fs = std::filesystem;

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

picture read_png(const fs::path& p) {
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

struct analyzer_e2e : ::testing::Test {
  fs::path dir;
  tmux_pane::pane kv;
  int shots = 0;
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "no tmux";
    char tmpl[] = "/tmp/kv_ta_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir / "kv.ini")
        << "model kv_lite\nprotocol async\nasync_baudrate 115.2k\nhandset_port sim\n";
    std::ofstream(dir / "kv_cell.nam") << "Nrth 84 RED\nEast 228 GRE\n";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    kv.start("kvta" + std::to_string(getpid()), dir);
  }
  void TearDown() override {
    kv.stop();
    unsetenv("SDL_VIDEODRIVER");
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Ctrl-P, then the picture it wrote.
  picture shot() {
    char name[16];
    std::snprintf(name, sizeof name, "TA.%03d.png", shots);
    const fs::path p = dir / name;
    kv.keys("C-p");
    picture pic;
    tmux_pane::wait_for(
        [&] {
          if (!fs::exists(p)) return false;
          pic = read_png(p);
          return pic.ok;
        },
        15000);
    if (pic.ok) ++shots;
    return pic;
  }
  // The list row (0..14) whose PN digits and name are drawn in colour c.
  static int list_row(const picture& pic, int c) {
    for (int s = 0; s < 15; ++s) {
      if (pic.count(498, 22 * s + 70, 600, 22 * s + 86, c) > 20) return s;
    }
    return -1;
  }
};

TEST_F(analyzer_e2e, PilotsOfTheSimulatorAppearAndTheKeysAct) {
  ASSERT_TRUE(tmux_pane::wait_for([&] { return kv.text_at(24, 2, 6) == "F1:Hlp"; }, 20000))
      << kv.dump();
  kv.keys("F2");
  // Pictures until both named pilots are listed and traced.
  picture pic;
  const bool seen = tmux_pane::wait_for(
      [&] {
        pic = shot();
        return pic.ok && list_row(pic, 12) >= 0 && list_row(pic, 10) >= 0 &&
               list_row(pic, 15) >= 0 && pic.count(80, 68, 470, 387, 12) > 50 &&
               pic.count(80, 68, 470, 387, 10) > 50;
      },
      40000);
  ASSERT_TRUE(seen) << "pictures: " << shots;
  // Pilot 360 is not named: it is listed as "Othr" in colour 15.
  // Each trace sits where the window position puts its values: pilot 228's
  // main path arrives 6 chips after pilot 84's, so its peak (the highest
  // point of its trace) is 6 x 16 pixels further right, wherever the window
  // stands; both stay within the graph.
  const auto red = pic.span(80, 68, 470, 387, 12);
  const auto green = pic.span(80, 68, 470, 387, 10);
  EXPECT_GE(red.first, 80);
  EXPECT_LE(red.second, 466);
  EXPECT_GE(green.first, 80);
  EXPECT_LE(green.second, 466);
  EXPECT_NEAR(pic.peak_x(12) - pic.peak_x(10), -96, 10) << pic.peak_x(12) << " " << pic.peak_x(10);
  EXPECT_EQ(pic.at(1, 1), 11);  // the frame
  // N: "Yes" becomes "No"; Right: the scale doubles.
  kv.keys("n");
  kv.keys("Right");
  picture after;
  ASSERT_TRUE(tmux_pane::wait_for(
      [&] {
        after = shot();
        return after.ok && !after.same_area(pic, 305, 430, 360, 448) &&
               !after.same_area(pic, 68, 402, 100, 418);
      },
      20000));
  // F4 ends it; the text screen comes back.
  kv.keys("F4");
  EXPECT_TRUE(tmux_pane::wait_for([&] { return kv.text_at(3, 4, 8) == "WINDOW 1"; }, 20000))
      << kv.dump();
}

}  // namespace

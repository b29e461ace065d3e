#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx_fb.h"
#include "platform/gfx_font.h"
#include "platform/gfx_png.h"
#include "platform/gfx_view.h"

namespace {

// Every pixel of colour c, as "x,y" strings, in a box.
std::vector<std::string> lit(const gfx_fb& fb, int c, int x0 = 0, int y0 = 0, int x1 = kGfxW - 1,
                             int y1 = kGfxH - 1) {
  std::vector<std::string> out;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (fb.px[y][x] == c) out.push_back(std::to_string(x) + "," + std::to_string(y));
    }
  }
  return out;
}

int count_colour(const gfx_fb& fb, int c) { return static_cast<int>(lit(fb, c).size()); }

TEST(GfxFb, LinesArePixelExact) {
  struct line_case {
    int x0, y0, x1, y1;
    std::vector<std::string> px;
  };
  const line_case cases[] = {
      {2, 3, 5, 3, {"2,3", "3,3", "4,3", "5,3"}},
      {5, 3, 2, 3, {"2,3", "3,3", "4,3", "5,3"}},
      {7, 1, 7, 3, {"7,1", "7,2", "7,3"}},
      {0, 0, 3, 3, {"0,0", "1,1", "2,2", "3,3"}},
      {0, 0, 4, 2, {"0,0", "1,1", "2,1", "3,2", "4,2"}},
      {4, 2, 0, 0, {"0,0", "1,1", "2,1", "3,2", "4,2"}},  // the same pixels either way
      {9, 9, 9, 9, {"9,9"}},
  };
  for (const line_case& c : cases) {
    auto fb = std::make_unique<gfx_fb>();
    fb->set_colour(12);
    fb->line(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(lit(*fb, 12, 0, 0, 20, 20), c.px)
        << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    EXPECT_EQ(count_colour(*fb, 12), static_cast<int>(c.px.size()));
  }
}

TEST(GfxFb, EverythingIsClippedToTheBuffer) {
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(3);
  fb->line(-100, 5, 2000, 5);          // across: only the visible run
  fb->line(-50, -50, -1, -1);          // wholly outside
  fb->line(700, 500, 30000, 40000);    // wholly outside
  fb->rect(630, 470, 700, 900, true);  // corner overlaps
  fb->move_to(-10, 479);
  fb->line_to(10, 479);
  EXPECT_EQ(fb->cur_x, 10);
  EXPECT_EQ(count_colour(*fb, 3), 640 + 10 * 10 + 11);  // row 5, the corner, row 479 x 0..10
  const uint8_t img[4] = {1, 2, 3, 4};
  fb->put_image(639, 479, 2, 2, img);
  EXPECT_EQ(fb->px[479][639], 1);
}

TEST(GfxFb, RectanglesPutAndRemap) {
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(11);
  fb->rect(5, 4, 1, 1, false);
  EXPECT_EQ(count_colour(*fb, 11), 2 * 5 + 2 * 2);
  EXPECT_EQ(fb->px[2][2], 0);  // inside stays
  EXPECT_EQ(fb->px[1][1], 11);
  EXPECT_EQ(fb->px[4][5], 11);
  fb->set_colour(2);
  fb->rect(10, 10, 12, 11, true);
  EXPECT_EQ(lit(*fb, 2),
            (std::vector<std::string>{"10,10", "11,10", "12,10", "10,11", "11,11", "12,11"}));
  const uint8_t img[6] = {1, 0, 7, 15, 15, 0};
  fb->put_image(20, 20, 3, 2, img);
  EXPECT_EQ(fb->px[20][20], 1);
  EXPECT_EQ(fb->px[20][21], 0);  // overwrite: a 0 pixel of the picture clears
  EXPECT_EQ(fb->px[21][21], 15);
  fb->remap(8, 0x18, 0x18, 0x18);
  EXPECT_EQ(fb->pal[8].r, 0x61);  // 6 bits widened to 8
  fb->remap(15, 0x3F, 0, 0x2A);
  EXPECT_EQ(fb->pal[15].r, 0xFF);
  EXPECT_EQ(fb->pal[15].g, 0);
}

// The extent of lit pixels of colour c.
struct extent {
  int left = 10000, right = -1, top = 10000, bottom = -1;
};
extent extent_of(const gfx_fb& fb, int c) {
  extent e;
  for (int y = 0; y < kGfxH; ++y) {
    for (int x = 0; x < kGfxW; ++x) {
      if (fb.px[y][x] != c) continue;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

struct font_dir : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/kv_font_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    gfx_font_reset();
  }
};

TEST_F(font_dir, BuiltInFaceWhenNothingElse) {
  gfx_font_reset(true);
  std::ofstream(dir / "BROKEN.FON") << "not a font";
  EXPECT_EQ(gfx_font_init(dir.c_str()), 0);  // the unreadable file is skipped
  // The font init selects (15 pixels high: the built-in glyphs doubled) is the
  // one the first text is measured with, though it is loaded only then.
  EXPECT_EQ(gfx_text_width("Scale: "), 7 * 12);
  ASSERT_TRUE(gfx_font_select("t'Helv'h16w16b"));
  EXPECT_STREQ(gfx_font_source(), "builtin");
  EXPECT_EQ(gfx_text_width("Scale: "), 7 * 12);
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(14);
  gfx_text(*fb, 100, 50, "T");
  const extent e = extent_of(*fb, 14);
  EXPECT_EQ(e.left, 100);
  EXPECT_EQ(e.right, 109);  // the T's bar, 5 columns doubled
  EXPECT_EQ(e.top, 50);
  EXPECT_EQ(e.bottom, 63);
  EXPECT_FALSE(gfx_font_select("Helv16"));
}

TEST_F(font_dir, WindowsFontFilesAndTheSystemFallback) {
  const std::filesystem::path fon = "/usr/share/wine/fonts/sserife.fon";
  if (!std::filesystem::exists(fon)) GTEST_SKIP() << "no " << fon;
  std::filesystem::copy_file(fon, dir / "SSERIFE.FON");
  gfx_font_reset(true);
  EXPECT_GT(gfx_font_init(dir.c_str()), 1);  // one face per strike
  ASSERT_TRUE(gfx_font_select("t'MS Sans Serif'h16w16b"));
  EXPECT_STREQ(gfx_font_source(), "fon");
  // Drawn and measured alike: the glyphs end within the measured width.
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(7);
  gfx_text(*fb, 10, 10, "Neighbors: ");
  gfx_text(*fb, 10 + gfx_text_width("Neighbors: "), 10, "Yes");
  const int w = gfx_text_width("Neighbors: Yes");
  const extent e = extent_of(*fb, 7);
  EXPECT_GE(e.left, 10);
  EXPECT_LT(e.right, 10 + w);
  EXPECT_GT(e.right, 10 + w / 2);
  EXPECT_LE(e.bottom - e.top, 16);
  // A face that no file has: "Helv" goes to the system's sans face.
  gfx_font_reset(false);
  gfx_font_init(dir.c_str());
  ASSERT_TRUE(gfx_font_select("t'Helv'h18w18b"));
  EXPECT_STRNE(gfx_font_source(), "fon");
  EXPECT_GT(gfx_text_width("12/25/26"), 30);
}

TEST(GfxPng, PictureReadsBackInPaletteColours) {
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(12);
  fb->line(0, 0, 639, 479);
  fb->set_colour(9);
  fb->pixel(639, 0);
  char tmpl[] = "/tmp/kv_png_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/t.png";
  ASSERT_TRUE(gfx_png_write(*fb, path.c_str()));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 640 + x) * 3]; };
  EXPECT_EQ(at(320, 240)[0], 0xFF);  // colour 12
  EXPECT_EQ(at(320, 240)[1], 0x55);
  EXPECT_EQ(at(639, 0)[2], 0xFF);  // colour 9
  EXPECT_EQ(at(5, 0)[0], 0);
  EXPECT_FALSE(gfx_png_write(*fb, "/nonexistent/dir/x.png"));
  std::filesystem::remove_all(tmpl);
}

TEST(GfxView, HalfBlocksKeepThinLinesAndTheAspect) {
  auto fb = std::make_unique<gfx_fb>();
  fb->set_colour(8);
  fb->line(0, 100, 639, 100);  // one row of pixels
  fb->set_colour(4);
  fb->pixel(639, 479);
  std::vector<uint8_t> cells(80 * 24);
  int cols = 0, rows = 0;
  gfx_view_blocks(*fb, 80, 24, cells.data(), &cols, &rows);
  EXPECT_EQ(cols, 64);  // 48 pixel rows fit; 4:3 gives 64 across
  EXPECT_EQ(rows, 24);
  // Row 100 of 480 falls in pixel row 10: the upper half of cell row 5.
  for (int c = 0; c < cols; ++c) EXPECT_EQ(cells[5 * 80 + c] & 15, 8) << c;
  EXPECT_EQ(cells[23 * 80 + 63] >> 4, 4);
  EXPECT_EQ(cells[0], 0);
  // A tiny terminal still gets a picture, with the aspect kept.
  gfx_view_blocks(*fb, 10, 3, cells.data(), &cols, &rows);
  EXPECT_EQ(cols, 8);
  EXPECT_EQ(rows, 3);
  cells.assign(1000 * 1000, 0);
  gfx_view_blocks(*fb, 1000, 1000, cells.data(), &cols, &rows);
  EXPECT_EQ(cols, 640);  // never larger than the buffer
  EXPECT_EQ(rows, 240);
}

TEST(GfxView, WindowOnTheOffscreenDriver) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(gfx_view_open(), gfx_view_kind::window);
  auto fb = std::make_unique<gfx_fb>();
  gfx_view_present(*fb);
  gfx_view_present(*fb);  // unchanged: not shown again
  fb->set_colour(2);
  fb->pixel(1, 1);
  gfx_view_present(*fb, true);
  EXPECT_EQ(gfx_view_frames(), 2u);
  EXPECT_EQ(gfx_view_key(), 0);
  // Keys typed into the window become the keyboard's codes.
  struct key_case {
    SDL_Keycode sym;
    Uint16 mod;
    uint16_t code;
  };
  const key_case keys[] = {
      {SDLK_v, 0, 'V'},          {SDLK_EQUALS, 0, '+'},       {SDLK_F2, 0, 316},
      {SDLK_F3, KMOD_LALT, 362}, {SDLK_F10, KMOD_LCTRL, 359}, {SDLK_UP, 0, 328},
      {SDLK_p, KMOD_LCTRL, 16},  {SDLK_p, KMOD_LALT, 281}};
  for (const key_case& k : keys) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k.sym;
    e.key.keysym.mod = k.mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(gfx_view_key(), k.code) << k.sym;
  }
  gfx_view_close();
  EXPECT_EQ(gfx_view_kind_now(), gfx_view_kind::none);
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace

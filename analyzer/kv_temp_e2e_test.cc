// kv against its built-in simulated handset in a tmux pane, the analyzer in
// SDL's offscreen window: its pictures (Ctrl-P) show the simulated pilots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/ta_picture_test_util.h"

namespace {

namespace fs = std::filesystem;

using ta_picture::picture;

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
  picture shot() { return ta_picture::shot(kv, dir, shots); }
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

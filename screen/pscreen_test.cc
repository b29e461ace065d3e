/*
 * Checks the screen capture against real files. Each test runs inside its own temporary directory,
 * because the capture writes to the current one, and starts on the main screen. One test reads the
 * file back byte by byte, the other expects no file at all.
 */
#include "screen/pscreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/kv.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"

namespace {

struct capture_dir : ::testing::Test {
  std::string dir;
  char old[4096] = {};
  void SetUp() override {
    char tmpl[] = "/tmp/kv_pscreen_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    cur_scrn_g = kScrMain;
  }
  void TearDown() override {
    // Leave the directory before deleting it, so that the process is back in a valid one for the
    // next test.
    ASSERT_EQ(chdir(old), 0);
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void touch(const char* name) {
    std::FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  static std::string read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A global, because the report hook is a plain function pointer and cannot carry captured state.
std::string reported;
void report(const char* text, int colour) { reported = std::to_string(colour) + ":" + text; }

TEST_F(capture_dir, FillsTheFirstGapAndWritesTheCells) {
  touch("SCREEN.000");
  touch("SCREEN.001");
  // 003 exists beyond the gap, so the expected 002 shows that the search stops at the first free
  // number.
  touch("SCREEN.003");
  scr_clear();
  scr_draw(0, 0, 0x1F, "top left");
  scr_put(79, 24, 0xC9, 0x07);
  scr_put(5, 3, 0, 0x07);  // a zero character is written as a blank
  scr_put(6, 3, 'x', 0x07);
  pscreen_set_report(report);
  print_screen(kKeyCtrlP);
  pscreen_set_report(nullptr);
  EXPECT_EQ(reported, "6:Screen capture file generated: SCREEN.002");
  const std::string file = read("SCREEN.002");
  ASSERT_EQ(file.size(), 2025u);
  EXPECT_EQ(file.substr(0, 8), "top left");
  EXPECT_EQ(file[80], '\n');
  // A row takes 81 bytes with its line feed, so column 5 of row 3 is at offset 248.
  EXPECT_EQ(file.substr(3 * 81 + 5, 2), " x");
  EXPECT_EQ(static_cast<uint8_t>(file[24 * 81 + 79]), 0xC9);
  EXPECT_EQ(file.back(), '\n');
}

TEST_F(capture_dir, NothingWhileTheAnalyzerRuns) {
  cur_scrn_g = kScrTa;
  print_screen(kKeyCtrlP);
  EXPECT_EQ(file_exists("SCREEN.000"), 0);
}

}  // namespace

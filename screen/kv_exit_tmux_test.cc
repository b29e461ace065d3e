// What kv leaves in the terminal, under several terminal types: the start-up
// warnings on the screen while it runs and again after it ends, and a cleared
// terminal with the shell's next line at the bottom.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "screen/tmux_pane_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCellWarning = "Can't open the kv_cell.nam file...";

struct TermCase {
  const char* term;
  bool ends_at_bottom;  // no alternate screen: the shell's next line is at the bottom
};

class ExitTmux : public ::testing::TestWithParam<TermCase> {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_exit_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // No kv_cell.nam here: kv warns at start.
    std::ofstream(dir_ / "kv.ini") << "model kv_lite\nprotocol async\nhandset_port sim\n";
  }
  void TearDown() override {
    pane_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  tmux_pane::pane pane_;
};

TEST_P(ExitTmux, WarningsStayInSightAndTheTerminalIsLeftClear) {
  const TermCase& c = GetParam();
  pane_.start_shell("kvexit" + std::to_string(getpid()), dir_, c.term, "echo KV-ENDED; sleep 60");
  const std::string warning = kCellWarning;
  // The warning is on the note row over the key bar, then the key bar again.
  ASSERT_TRUE(tmux_pane::wait_for(
      [&] { return pane_.text_at(24, 2, static_cast<int>(warning.size())) == warning; }, 5000))
      << pane_.dump();
  pane_.keys("C-F10");
  ASSERT_TRUE(
      tmux_pane::wait_for([&] { return pane_.dump().find("KV-ENDED") != std::string::npos; }, 5000))
      << pane_.dump();
  const std::string after = pane_.dump();
  // None of the last screen is left: not its frame, not its texts.
  EXPECT_EQ(after.find("\u2551"), std::string::npos) << "the last screen stays:\n" << after;
  EXPECT_EQ(after.find("Software"), std::string::npos) << after;
  // The warning again, printed after the terminal was given back.
  const size_t ended = after.find("KV-ENDED");
  const size_t again = after.rfind(warning, ended);
  EXPECT_NE(again, std::string::npos) << after;
  if (c.ends_at_bottom) {
    EXPECT_EQ(pane_.text_at(22, 0), warning) << after;
    EXPECT_EQ(pane_.text_at(23, 0), "KV-ENDED") << after;
    EXPECT_EQ(pane_.cursor_row(), 24) << after;
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, ExitTmux,
                         ::testing::Values(TermCase{"tmux-256color", false},
                                           TermCase{"linux", true}, TermCase{"vt100", true}),
                         [](const auto& info) {
                           std::string n = info.param.term;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

}  // namespace

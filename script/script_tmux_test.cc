// The script screen as an operator uses it: kv in a detached tmux pane of
// 80 x 25, keys sent with send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "screen/tmux_pane_test_util.h"

namespace {

namespace fs = std::filesystem;

class ScriptScreenTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_tmux_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Starts kv in the pane with the given kv.ini and waits for screen 21.
  void start(const std::string& ini) {
    std::ofstream(dir_ / "kv.ini") << ini;
    sock_ = "kvscript" + std::to_string(getpid());
    bells_ = (dir_ / "bells").string();
    pane_.start(sock_, dir_);
    tmux("set -wg monitor-bell on");
    tmux("set -g bell-action any");
    tmux("set-hook -g alert-bell 'run-shell \"echo bell >> " + bells_ + "\"'");
    ASSERT_TRUE(
        wait_for([&] { return text_at(24, 0).find("F8:Scrp") != std::string::npos; }, 10000));
    keys("F8");
    ASSERT_TRUE(wait_for([&] {
      return text_at(2, 0).find("Type HELP for a list of commands") != std::string::npos;
    }));
  }
  void TearDown() override {
    pane_.stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string tmux(const std::string& args) { return pane_.tmux(args); }
  void keys(const std::string& k) { pane_.keys(k); }
  void text(const std::string& s) { pane_.text(s); }
  std::string text_at(int r, int c) { return pane_.text_at(r, c); }
  bool wait_for(const std::function<bool()>& done, int timeout_ms = 5000) {
    return tmux_pane::wait_for(done, timeout_ms);
  }
  bool wait_row(int r, int c, const std::string& want) {
    const bool ok = wait_for([&] { return text_at(r, c) == want; });
    if (!ok)
      ADD_FAILURE() << "row " << r << " shows '" << text_at(r, c) << "', want '" << want << "'";
    return ok;
  }
  int bells() {
    std::ifstream in(bells_);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }
  std::string cmd_line() { return text_at(3, 2); }

  fs::path dir_;
  std::string sock_, bells_;
  tmux_pane::pane pane_;
};

TEST_F(ScriptScreenTmux, CommandHistoryInsertModeAndBell) {
  // The simulated handset answers at once: with no handset every main-loop
  // pass waits out the link time-outs of its polling before the next line.
  start(
      "model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\nnav_port "
      "/dev/kv-no-such-nav\n");

  // A command with Enter: letters arrive in lower case, the result enters
  // the window's last line (row 23, column 4).
  text("PRINT \"Hello\"");
  ASSERT_TRUE(wait_row(3, 2, "print \"hello\""));
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "hello"));
  EXPECT_EQ(cmd_line(), "");

  // Insert mode: "print ide" with the cursor on "i" and Insert on gives
  // "print wide" (overwriting would give "print wde").
  text("print ide");
  ASSERT_TRUE(wait_row(3, 2, "print ide"));
  keys("Home Right Right Right Right Right Right Insert w");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "wide"));
  EXPECT_EQ(text_at(22, 4), "hello");

  // History: Up steps back, Down forward, Down past the newest is empty.
  keys("Up");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Up");
  ASSERT_TRUE(wait_row(3, 2, "print \"hello\""));
  keys("Down");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Down");
  ASSERT_TRUE(wait_row(3, 2, ""));

  // The bell on a full line: 73 characters fit, the 74th rings and is dropped.
  // They are typed in pieces, each seen on the line before the next.
  std::string full;
  while (full.size() < 73) {
    const std::string piece(std::min<size_t>(10, 73 - full.size()), 'a');
    full += piece;
    text(piece);
    ASSERT_TRUE(wait_row(3, 2, full));
  }
  EXPECT_EQ(bells(), 0);
  text("b");
  ASSERT_TRUE(wait_for([&] { return bells() == 1; }));
  EXPECT_EQ(cmd_line(), full);
}

// A paste is typed text that comes all at once: every line runs, one after
// the other, and nothing of it is lost.
TEST_F(ScriptScreenTmux, PastedLinesRunOneAfterAnother) {
  start("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\n");
  struct Case {
    const char* what;
    int lines;
    size_t width;  // characters of each printed text
  };
  const Case cases[] = {
      {"a few short lines", 5, 8},
      {"a few kilobytes", 40, 60},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string log = "p" + std::to_string(++run) + ".txt";
    std::string paste = "openlog \"" + log + "\"\n";
    std::vector<std::string> want;
    for (int i = 0; i < c.lines; ++i) {
      std::string t = "l" + std::to_string(i) + " ";
      t += std::string(c.width - t.size(), static_cast<char>('a' + i % 26));
      paste += "print \"" + t + "\"\n";
      want.push_back("*" + t);
    }
    paste += "closelog\n";
    std::ofstream(dir_ / "paste.txt") << paste;
    tmux("load-buffer -b kvpaste " + (dir_ / "paste.txt").string());
    tmux("paste-buffer -d -b kvpaste -t t");
    std::vector<std::string> got;
    EXPECT_TRUE(wait_for(
        [&] {
          std::ifstream in(dir_ / log);
          got.clear();
          for (std::string l; std::getline(in, l);) got.push_back(l);
          return got == want;
        },
        15000))
        << c.what;
    EXPECT_EQ(got, want) << c.what;
  }
  EXPECT_EQ(bells(), 0);
}

// Typing that still finds the key queue full is not lost without a word.
TEST_F(ScriptScreenTmux, KeysLostWhileACommandRunsRingAndShow) {
  start("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\n");
  text("wait 3");
  keys("Enter");
  // While the command runs the keys wait in the queue; more than it holds.
  // Left arrows: two bytes each in the queue, and nothing else to ring for.
  std::string lefts;
  for (int i = 0; i < 6000; ++i) lefts += "\x1b[D";
  std::ofstream(dir_ / "paste.txt") << lefts;
  tmux("load-buffer -b kvpaste " + (dir_ / "paste.txt").string());
  tmux("paste-buffer -d -b kvpaste -t t");
  ASSERT_TRUE(
      wait_for([&] { return text_at(24, 0).find("keys were lost") != std::string::npos; }, 10000))
      << pane_.dump();
  EXPECT_GE(bells(), 1);
}

TEST_F(ScriptScreenTmux, ScriptAgainstTheSimulatedHandset) {
  std::ofstream(dir_ / "t.scr") << "openlog \"t.txt\"\n"
                                   "poke byte 1000:0200 0xa5\n"
                                   "peek byte 1000:0200 1\n"
                                   "outp byte 0x1234 0x5a\n"
                                   "inp byte 0x1234\n"
                                   "inp dword 0x1234\n"
                                   "closelog\n";
  start("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\nnav_port sim\n");
  text("run t.scr");
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "Can't do that kind of inp."));
  EXPECT_EQ(text_at(22, 4), "5A");
  EXPECT_EQ(text_at(21, 4), "Successful outp");
  EXPECT_EQ(text_at(20, 4), "A5");
  EXPECT_EQ(text_at(19, 4), "Successful poke");
  std::vector<std::string> transcript;
  ASSERT_TRUE(wait_for([&] {
    std::ifstream in(dir_ / "t.txt");
    transcript.clear();
    for (std::string l; std::getline(in, l);) transcript.push_back(l);
    return transcript.size() == 5;
  }));
  const std::vector<std::string> want = {"*Successful poke", "*A5 ", "*Successful outp", "*5A",
                                         "Can't do that kind of inp."};
  EXPECT_EQ(transcript, want);
}

}  // namespace

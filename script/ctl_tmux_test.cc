// The DIP switch and parameter screens as an operator uses them: kv against
// the simulated handset in a detached tmux pane of 80 x 25, keys sent with
// send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "screen/tmux_pane_test_util.h"

namespace {

namespace fs = std::filesystem;

class CtlScreensTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    // A server and a directory of their own per test: the previous test's kv
    // may still be exiting.
    static int tests_started = 0;
    const std::string id = std::to_string(getpid()) + "_" + std::to_string(++tests_started);
    dir_ = fs::temp_directory_path() / ("kv_ctl_tmux_" + id);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "kv.ini")
        << "model rowan\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\nnav_port sim\n";
    sock_ = "kvctl" + id;
    pane_.start(sock_, dir_);
    ASSERT_TRUE(
        wait_for([&] { return text_at(24, 0).find("F8:Scrp") != std::string::npos; }, 10000));
  }
  void TearDown() override {
    pane_.stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string tmux(const std::string& args) { return pane_.tmux(args); }
  void keys(const std::string& k) { pane_.keys(k); }
  std::string text_at(int r, int c) { return pane_.text_at(r, c); }
  std::string dump() { return pane_.dump(); }
  // Deadlines are generous: a loaded machine slows kv and the simulator alike.
  bool wait_for(const std::function<bool()>& done, int timeout_ms = 15000) {
    return tmux_pane::wait_for(done, timeout_ms);
  }
  bool wait_row(int r, int c, const std::string& want) {
    const bool ok = wait_for([&] { return text_at(r, c) == want; });
    if (!ok)
      ADD_FAILURE() << "row " << r << " shows '" << text_at(r, c) << "', want '" << want << "'\n"
                    << dump();
    return ok;
  }
  // The bit field of bit b: its "On "/"Off" text.
  std::string bit(int b) { return text_at(7 + b, 5).substr(0, 3); }
  // A counter's value at (column, row), or -1 when the row shows none.
  long counter(int r, int c, int width) {
    const std::string t = text_at(r, c).substr(0, static_cast<size_t>(width));
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    return end == t.c_str() ? -1 : v;
  }

  fs::path dir_;
  std::string sock_;
  tmux_pane::pane pane_;
};

TEST_F(CtlScreensTmux, DipSwitchesToggledSentAndReadBack) {
  keys("M-F3");
  ASSERT_TRUE(wait_row(3, 15, "Press 'S' to set the Dip Switch mask in the NUVA"));
  ASSERT_TRUE(wait_row(5, 3, "Dip Switch Mask:  0000"));
  EXPECT_EQ(text_at(10, 5), "Off ON Rev Link PWR CTL disable, OFF Rev Link PWR CTL enable.");

  // Up to the mask field (wherever the cursor starts), down to bit 3, Space;
  // then bit 4.
  keys("Up Up Down Down Down Down Space");
  ASSERT_TRUE(wait_row(5, 3, "Dip Switch Mask:  0008"));
  EXPECT_EQ(bit(3), "On ");
  keys("Down Space");
  ASSERT_TRUE(wait_row(5, 3, "Dip Switch Mask:  0018"));
  keys("S");
  // Bit 0 toggled but not sent: re-entering the screen reads the handset's
  // mask, which has bits 3 and 4 only.
  keys("Up Up Up Up Space");
  ASSERT_TRUE(wait_row(5, 3, "Dip Switch Mask:  0019"));
  keys("F4");
  ASSERT_TRUE(wait_for([&] { return text_at(3, 15).find("Press 'S'") == std::string::npos; }));
  keys("M-F3");
  ASSERT_TRUE(wait_row(5, 3, "Dip Switch Mask:  0018"));
  EXPECT_EQ(bit(0), "Off");
  EXPECT_EQ(bit(3), "On ");
  EXPECT_EQ(bit(4), "On ");
}

TEST_F(CtlScreensTmux, ParameterScreenUpdatesLiveAndClears) {
  keys("M-F5");
  ASSERT_TRUE(wait_row(4, 20, "Paging Channel statistics"));
  ASSERT_EQ(text_at(23, 20).substr(0, 24), "Sync channel system time");
  // Half frames of the paging channel (row 8) count up while the screen polls.
  long first = -1;
  ASSERT_TRUE(wait_for([&] { return (first = counter(8, 5, 11)) > 0; })) << dump();
  long later = first;
  ASSERT_TRUE(wait_for([&] { return (later = counter(8, 5, 11)) > first; })) << first << "\n"
                                                                             << dump();
  EXPECT_NE(text_at(23, 1).substr(0, 8), "00/00/00");
  keys("C");
  ASSERT_TRUE(wait_for([&] {
    const long v = counter(8, 5, 11);
    return v >= 0 && v < later;
  })) << later
      << "\n"
      << dump();
}

}  // namespace

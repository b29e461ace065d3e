// The status, messages and Markov screens as an operator sees them: kv in a
// detached 80 x 25 tmux pane, kv-sim on a pty at 38400 bit/s with a fixed
// scenario and seed. Stopping the simulator turns the status fields to "?";
// letting it go on brings them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "screen/kv_sim_pane_test_util.h"

namespace {

namespace fs = std::filesystem;

using tmux_pane::wait_for;

constexpr const char* kScenario =
    "esn 1A2B3C4D\n"
    "number 0 6195550100\n"
    "number 1 8585550199\n"
    "rf cdma\n"
    "pilot 84 -4 0\n"
    "message-rate 0\n"
    "at 1 messages 3 2\n";

class StatusScreensTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    const fs::path& dir = run_.make_dir("kv_stat_tmux");
    std::ofstream(dir / "s.scn") << kScenario;
    ASSERT_TRUE(
        run_.start({"--rate", "38400", "--seed", "7", "--scenario", (dir / "s.scn").string()}));
  }
  std::string tmux(const std::string& args) { return run_.kv().tmux(args); }
  void keys(const std::string& k) { run_.kv().keys(k); }
  std::string text_at(int r, int c, int n) { return run_.kv().text_at(r, c, n); }
  bool wait_text(int r, int c, const std::string& want, int timeout_ms = 10000) {
    const bool ok =
        wait_for([&] { return text_at(r, c, static_cast<int>(want.size())) == want; }, timeout_ms);
    if (!ok)
      ADD_FAILURE() << "(" << c << "," << r << ") shows '"
                    << text_at(r, c, static_cast<int>(want.size())) << "', want '" << want << "'\n"
                    << tmux("capture-pane -p -t t");
    return ok;
  }

  tmux_pane::kv_with_sim run_;
};

TEST_F(StatusScreensTmux, LiveStatusMessagesAndMarkov) {
  // Screen 6 at the positions of the catalogue.
  ASSERT_TRUE(wait_text(3, 53, "1A2B3C4D"));
  EXPECT_TRUE(wait_text(4, 53, "(619) 555-0100"));
  EXPECT_TRUE(wait_text(5, 53, "(858) 555-0199"));
  EXPECT_TRUE(wait_text(12, 10, "CDMA   "));
  EXPECT_TRUE(wait_text(23, 39, "Async 38.4K baud"));
  EXPECT_TRUE(wait_text(1, 63, "/"));  // the handset's date in the frame

  // Screen 3: the burst of three HIGH messages, newest at row 23; Alt-S logs.
  keys("F3");
  EXPECT_TRUE(wait_text(1, 30, "MESSAGES REPORT SCREEN"));
  EXPECT_TRUE(wait_text(2, 68, "LOW"));
  EXPECT_TRUE(wait_text(3, 32, "00000003"));
  for (int r = 21; r <= 23; ++r) EXPECT_TRUE(wait_text(r, 3, "handoff  H  0095  "));
  keys("M-s");
  EXPECT_TRUE(wait_text(2, 14, "ON "));
  keys("C");
  EXPECT_TRUE(wait_text(23, 3, std::string(20, ' ')));  // cleared
  // Level NONE: no message polling, so a silent handset costs fewer time-outs.
  for (int i = 0; i < 5; ++i) keys("+");
  EXPECT_TRUE(wait_text(2, 68, "NONE"));

  // Screen 7: the Markov texts at their places.
  keys("F7");
  EXPECT_TRUE(wait_text(1, 30, "  MARKOV STATISTICS  "));
  EXPECT_TRUE(wait_text(3, 8, "Mode     : None"));
  EXPECT_TRUE(wait_text(14, 8, "Full   0000"));
  EXPECT_TRUE(wait_text(8, 36, " Hit 'C' to Clear "));
  EXPECT_TRUE(fs::exists(run_.dir() / "msg.log"));

  // The simulator stopped: no answers, the fields turn to "?" and blanks, and
  // come back when it goes on.
  keys("F9");
  EXPECT_TRUE(wait_text(3, 53, "1A2B3C4D"));
  run_.stop_sim();
  EXPECT_TRUE(wait_text(1, 61, "?\?/?\?/?? ?\?:?\?:??", 15000));
  EXPECT_TRUE(wait_text(3, 53, "????????", 40000));
  EXPECT_TRUE(wait_text(4, 53, "               "));
  run_.resume_sim();
  EXPECT_TRUE(wait_text(3, 53, "1A2B3C4D", 30000));
  EXPECT_TRUE(wait_text(1, 63, "/"));
}

}  // namespace

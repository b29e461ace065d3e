// The saved setup as an operator meets it: kv in a tmux pane against kv-sim
// on a pty at 38400 bit/s. A window address typed on the main screen, a bit
// of the log mask, the status screen's camera mode and WINDOW 1's zoom survive a quit and a new
// start in the same folder, and the window then shows the handset's bytes at
// that address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "screen/kv_sim_pane_test_util.h"

namespace {

namespace fs = std::filesystem;
using tmux_pane::wait_for;

// The simulated handset's memory at a linear address.
unsigned sim_mem(unsigned linear) { return ((linear * 7) ^ (linear >> 8)) & 0xFF; }

class SavedSetupTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_setup_tmux_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sock_ = "kvsetup" + std::to_string(getpid());
  }
  void TearDown() override {
    pane_.stop();
    stop_sim();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // A fresh simulated handset on a pty for each run of kv.
  void start_sim() {
    const std::string link = (dir_ / "sim.link").string();
    fs::remove(link);
    sim_ = tmux_pane::spawn_kv_sim(
        {"--pty", "--link-file", link, "--rate", "38400", "--seed", "7", "--quiet"});
    ASSERT_GE(sim_, 0);
    ASSERT_TRUE(wait_for([&] { return fs::exists(link) && fs::file_size(link) > 0; }, 5000));
    std::string pty;
    std::ifstream(link) >> pty;
    std::ofstream(dir_ / "kv.ini")
        << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port " << pty << "\n";
  }
  void stop_sim() { tmux_pane::end_kv_sim(sim_); }
  void start_kv() {
    start_sim();
    pane_.start(sock_, dir_);
    ASSERT_TRUE(wait_text(24, 2, "F1:Hlp")) << pane_.dump();
  }
  void quit_kv() {
    pane_.keys("C-F10");
    ASSERT_TRUE(wait_for([&] { return !pane_.tmux("has-session -t t").empty(); }, 30000))
        << "kv did not end";
    pane_.stop();
    stop_sim();
  }
  // kv's process: the pane's own, or its child when a shell runs it.
  pid_t kv_pid() {
    const pid_t pane =
        static_cast<pid_t>(std::atoi(pane_.tmux("list-panes -t t -F '#{pane_pid}'").c_str()));
    if (pane <= 0) return -1;
    std::ifstream comm("/proc/" + std::to_string(pane) + "/comm");
    std::string name;
    comm >> name;
    if (name == "kv") return pane;
    std::ifstream kids("/proc/" + std::to_string(pane) + "/task/" + std::to_string(pane) +
                       "/children");
    pid_t child = -1;
    kids >> child;
    return child;
  }
  bool wait_text(int r, int c, const std::string& want, int timeout_ms = 30000) {
    return wait_for([&] { return pane_.text_at(r, c, static_cast<int>(want.size())) == want; },
                    timeout_ms);
  }
  // The first grid row of WINDOW 1 as it must show the handset's memory.
  static std::string grid_row(unsigned linear) {
    std::string s;
    char b[4];
    for (unsigned i = 0; i < 4; ++i) {
      std::snprintf(b, sizeof b, " %02X", sim_mem(linear + i));
      s += b;
    }
    return s;
  }

  fs::path dir_;
  std::string sock_;
  pid_t sim_ = -1;
  tmux_pane::pane pane_;
};

TEST_F(SavedSetupTmux, WindowAddressLogMaskZoomAndCameraModeComeBack) {
  start_kv();
  pane_.keys("F4");
  ASSERT_TRUE(wait_text(4, 5, "0040:0000")) << pane_.dump();
  ASSERT_TRUE(wait_text(5, 4, grid_row(0x400))) << pane_.dump();
  pane_.text("1234");  // WINDOW 1 is the current field: a new offset
  pane_.keys("Enter");
  ASSERT_TRUE(wait_text(4, 5, "0040:1234")) << pane_.dump();
  ASSERT_TRUE(wait_text(5, 4, grid_row(0x1634))) << pane_.dump();
  pane_.keys("C-z");  // WINDOW 1 zooms out: its two sub-windows show below it
  ASSERT_TRUE(wait_text(11, 5, "0040:0000")) << pane_.dump();
  ASSERT_TRUE(wait_text(12, 4, grid_row(0x400))) << pane_.dump();
  pane_.keys("F5");  // the logging screen: bit 1 of the log mask off
  ASSERT_TRUE(wait_text(5, 17, "FFDEC9FA")) << pane_.dump();
  pane_.keys("Down");
  pane_.keys("Down");
  pane_.keys("O");
  ASSERT_TRUE(wait_text(8, 5, "Off")) << pane_.dump();
  ASSERT_TRUE(wait_text(5, 17, "FFDEC9F8")) << pane_.dump();
  pane_.keys("F9");
  ASSERT_TRUE(wait_text(3, 3, "Software  :")) << pane_.dump();
  pane_.keys("C");  // camera mode
  ASSERT_TRUE(wait_text(13, 3, "Software:")) << pane_.dump();
  quit_kv();
  ASSERT_TRUE(fs::exists(dir_ / "KV.CNF"));

  start_kv();
  pane_.keys("F4");
  EXPECT_TRUE(wait_text(4, 5, "0040:1234")) << pane_.dump();
  EXPECT_TRUE(wait_text(5, 4, grid_row(0x1634))) << "the handset's bytes at the saved address\n"
                                                 << pane_.dump();
  EXPECT_TRUE(wait_text(18, 5, "0040:0000")) << "WINDOW 1 still zoomed out\n" << pane_.dump();
  pane_.keys("F5");
  EXPECT_TRUE(wait_text(5, 17, "FFDEC9F8")) << "the log mask kept\n" << pane_.dump();
  EXPECT_TRUE(wait_text(8, 5, "Off")) << pane_.dump();
  pane_.keys("F9");
  EXPECT_TRUE(wait_text(13, 3, "Software:")) << "camera mode kept\n" << pane_.dump();
  quit_kv();
}

// Every orderly exit saves the setup; a file that is not used is said so.
// The waits are long: a quit may wait for a log fetch on a busy machine.
TEST_F(SavedSetupTmux, EveryOrderlyExitSavesTheSetup) {
  const struct {
    const char* how;
    const char* keys;  // or a signal
    int sig;
  } ways[] = {{"Ctrl-F10", "C-F10", 0},
              {"Ctrl-C", "C-c", 0},
              {"SIGTERM", nullptr, SIGTERM},
              {"SIGHUP", nullptr, SIGHUP}};
  for (const auto& w : ways) {
    std::ofstream(dir_ / "KV.CNF") << "not a saved setup";
    start_kv();
    pane_.keys("F8");
    EXPECT_TRUE(wait_for(
        [&] {
          return pane_.dump().find("The saved setup in KV.CNF was not used") != std::string::npos;
        },
        30000))
        << w.how << "\n"
        << pane_.dump();
    pane_.keys("F4");
    ASSERT_TRUE(wait_text(4, 5, "0040:0000")) << pane_.dump();
    pane_.text("2468");
    pane_.keys("Enter");
    ASSERT_TRUE(wait_text(4, 5, "0040:2468")) << pane_.dump();
    if (w.keys != nullptr) {
      pane_.keys(w.keys);
    } else {
      const pid_t kv = kv_pid();
      ASSERT_GT(kv, 0);
      kill(kv, w.sig);
    }
    ASSERT_TRUE(wait_for([&] { return !pane_.tmux("has-session -t t").empty(); }, 30000)) << w.how;
    pane_.stop();
    stop_sim();
    // WINDOW 1 heads the edit table: its window record follows its field record.
    std::ifstream in(dir_ / "KV.CNF", std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(b.size(), 52u) << w.how;
    EXPECT_EQ(b.substr(48, 4), std::string("\x68\x24\x40\x00", 4)) << w.how;
  }
}

TEST_F(SavedSetupTmux, AnExitThatCannotWriteTheSetupSaysFailed) {
  fs::create_directory(dir_ / "KV.CNF");  // no file can be renamed over it
  // kv runs in a shell that outlives it: a pane whose process has ended may
  // drop the last output still on its way through the pty, here the exit
  // text that says "Failed!".
  start_sim();
  std::ofstream(dir_ / "kv_cell.nam");
  pane_.start_shell(sock_, dir_, "tmux-256color", "echo KV-ENDED; sleep 60");
  ASSERT_TRUE(wait_text(24, 2, "F1:Hlp")) << pane_.dump();
  pane_.keys("C-F10");
  EXPECT_TRUE(wait_for(
      [&] {
        const std::string d = pane_.dump();
        return d.find("KV-ENDED") != std::string::npos && d.find("Failed!") != std::string::npos;
      },
      30000))
      << pane_.dump();
  EXPECT_TRUE(fs::is_directory(dir_ / "KV.CNF"));
  EXPECT_FALSE(fs::exists(dir_ / "KV.CNF.tmp"));
}

}  // namespace

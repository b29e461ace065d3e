// kv under load for minutes, as an engineer leaves it: the machine busy with
// low-priority processes, the screens switched and commands typed every few
// seconds, while the status screen's time field must keep moving. Once
// against the in-process simulated handset answering at once, once against
// kv-sim on a pty with a noisy link. KV_SOAK_SECONDS (default 90) is the
// length of each; KV_SOAK_BUSY (default 4) the number of busy processes.
// bench/soak.sh runs them for longer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "screen/kv_sim_pane_test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int dflt) {
  const char* s = std::getenv(name);
  return s && std::atoi(s) > 0 ? std::atoi(s) : dflt;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_soak_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (int i = env_int("KV_SOAK_BUSY", 4); i > 0; --i) {
      pid_t p = fork();
      ASSERT_GE(p, 0);
      if (p == 0) {
        setpriority(PRIO_PROCESS, 0, 19);
        for (;;) std::atomic_signal_fence(std::memory_order_seq_cst);
      }
      busy_.push_back(p);
    }
  }
  void TearDown() override {
    pane_.stop();
    unsetenv("KVSIM_ARGS");
    for (pid_t p : busy_) kill(p, SIGKILL);
    for (pid_t p : busy_) waitpid(p, nullptr, 0);
    tmux_pane::end_kv_sim(sim_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void start_sim_on_pty(const std::vector<std::string>& faults) {
    const std::string link = (dir_ / "sim.link").string();
    std::vector<std::string> args = {"--pty", "--link-file", link, "--quiet"};
    args.insert(args.end(), faults.begin(), faults.end());
    sim_ = tmux_pane::spawn_kv_sim(args);
    ASSERT_GE(sim_, 0);
    ASSERT_TRUE(tmux_pane::wait_for([&] { return fs::exists(link); }, 5000));
    std::ifstream(link) >> port_;
  }

  void start_kv(const std::string& port) {
    std::ofstream(dir_ / "kv.ini") << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\n"
                                   << "handset_port " << port << "\n";
    pane_.start("kvsoak" + std::to_string(getpid()), dir_);
  }

  std::string time_field() { return pane_.text_at(1, 61, 17); }

  // Switches screens and runs commands every 1 to 4 s; after each step the
  // status screen's time field must move within 10 s.
  void soak() {
    const int seconds = env_int("KV_SOAK_SECONDS", 90);
    ASSERT_TRUE(
        tmux_pane::wait_for([&] { return time_field().find('/') != std::string::npos; }, 20000))
        << pane_.dump();
    std::minstd_rand rng(static_cast<unsigned>(getpid()));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    const char* screens[] = {"F3", "F4", "F7", "F9"};
    std::string last = time_field();
    int steps = 0;
    while (Clock::now() < end) {
      if (rng() % 4 == 0) {
        pane_.keys("F8");
        pane_.text("PEEK byte 1000 4");
        pane_.keys("Enter");
      } else {
        pane_.keys(screens[rng() % 4]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 + rng() % 3000));
      pane_.keys("F9");
      const bool moved =
          tmux_pane::wait_for([&] { return time_field() != last && !time_field().empty(); }, 10000);
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      if (!moved) {
        // The stall watch's evidence, if it comes.
        const fs::path stall = dir_ / "kv.stall";
        tmux_pane::wait_for([&] { return fs::exists(stall); }, 8000);
        std::ifstream f(stall);
        const std::string report((std::istreambuf_iterator<char>(f)), {});
        FAIL() << "the time field stood still at " << last << ", " << at
               << " s into the soak, after " << steps << " steps\n"
               << pane_.dump() << "kv.stall:\n"
               << report;
      }
      last = time_field();
      ++steps;
    }
    EXPECT_FALSE(fs::exists(dir_ / "kv.stall")) << "the stall watch fired";
    std::printf("soak: %d s, %d steps without a stall\n", seconds, steps);
  }

  fs::path dir_;
  std::string port_;
  pid_t sim_ = -1;
  std::vector<pid_t> busy_;
  tmux_pane::pane pane_;
};

TEST_F(Soak, InProcessHandsetAnsweringAtOnce) {
  setenv("KVSIM_ARGS", "--fast", 1);
  start_kv("sim");
  soak();
}

TEST_F(Soak, PtyHandsetOnANoisyLink) {
  start_sim_on_pty({"--drop", "0.05", "--fcs", "every:20"});
  start_kv(port_);
  soak();
}

}  // namespace

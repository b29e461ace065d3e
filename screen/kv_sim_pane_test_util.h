// For tests that run kv in a tmux pane against kv-sim as a process of its own
// on a pty: a fresh folder, kv-sim started there with the test's options, a
// kv.ini naming the pty (through kv-sim's link, which follows a new pty after
// a hang-up) and a navigation port that does not exist, and kv in the pane.
// Header only; tests include it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/tmux_pane_test_util.h"

namespace tmux_pane {

// Starts kv-sim with these options (after its name) and no signal blocked, as a
// shell would; -1 when it cannot fork.
inline pid_t spawn_kv_sim(std::vector<std::string> args) {
  args.insert(args.begin(), "kv-sim");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(KV_BINARY_DIR "/kv-sim", argv.data());
  _exit(127);
}

// Ends a kv-sim of spawn_kv_sim, stopped or not, and reaps it.
inline void end_kv_sim(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class kv_with_sim {
 public:
  kv_with_sim() = default;
  kv_with_sim(const kv_with_sim&) = delete;
  kv_with_sim& operator=(const kv_with_sim&) = delete;
  ~kv_with_sim() { finish(); }

  // Makes an empty folder named after the test and this process; files the
  // test puts there before start() are seen by kv-sim and kv.
  const std::filesystem::path& make_dir(const std::string& name) {
    dir_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    name_ = name;
    return dir_;
  }

  // Starts kv-sim with --pty-link and the given options, then kv against it
  // with kv.ini lines of the test's after the handset's; false when kv-sim
  // does not come up within 5 s.
  bool start(const std::vector<std::string>& sim_args, const std::string& ini_lines = "") {
    const std::string link = (dir_ / "handset").string();
    std::vector<std::string> args = {"--pty-link", link, "--quiet"};
    args.insert(args.end(), sim_args.begin(), sim_args.end());
    sim_ = spawn_kv_sim(args);
    if (sim_ < 0) return false;
    if (!wait_for([&] { return std::filesystem::exists(link); }, 5000)) return false;
    std::ofstream(dir_ / "kv.ini") << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\n"
                                   << "handset_port " << link << "\n"
                                   << "nav_port /dev/kv-no-such-nav\n"
                                   << ini_lines;
    pane_.start(name_ + std::to_string(getpid()), dir_);
    return true;
  }

  // kv-sim stopped and let go on again (SIGSTOP, SIGCONT).
  void stop_sim() { kill(sim_, SIGSTOP); }
  void resume_sim() { kill(sim_, SIGCONT); }

  // Ends kv (its pane's server) and kv-sim and removes the folder.
  void finish() {
    pane_.stop();
    end_kv_sim(sim_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }

  const std::filesystem::path& dir() const { return dir_; }
  pane& kv() { return pane_; }

 private:
  std::filesystem::path dir_;
  std::string name_;
  pid_t sim_ = -1;
  pane pane_;
};

}  // namespace tmux_pane

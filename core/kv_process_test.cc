// kv as a process: started on a pseudo terminal in a scratch folder, stopped by
// the ways a user stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class KvProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvproc.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/kv.ini")
        << "model kv_lite\nhandset_port /dev/kv-no-such-port\nnav_port /dev/kv-no-such-nav\n";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void start() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      sigset_t none;  // the test runner's own mask must not reach kv
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      setenv("TERM", "xterm-256color", 1);
      execl(KV_BINARY_DIR "/kv", "kv", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Reads what kv writes until `text` appears or the deadline passes.
  bool wait_output(const std::string& text, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Drains the terminal until kv ends; returns its wait status or -1.
  int wait_exit(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      if (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          char buf[4096];
          ssize_t n = read(master_, buf, sizeof buf);
          if (n > 0) output_.append(buf, static_cast<size_t>(n));
        }
      } else {
        poll(nullptr, 0, 20);
      }
    }
    return -1;
  }

  // Waits until kv (after exec) routes the termination signals to its own
  // handling (its main thread blocks them for that).
  void wait_started() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string path =
        "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status";
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream st(path);
      std::string line;
      bool is_kv = false;
      while (std::getline(st, line)) {
        if (line == "Name:\tkv") is_kv = true;
        if (is_kv && line.rfind("SigBlk:", 0) == 0 &&
            (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1)))) {
          return;
        }
      }
      wait_output("\x01", 20);
    }
    FAIL() << "kv did not start";
  }

  std::string dir_;
  std::string output_;
  pid_t pid_ = -1;
  int master_ = -1;
};

TEST_F(KvProcess, TerminationSignalsShutDownInOrderWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    start();
    wait_started();
    kill(pid_, sig);
    int status = wait_exit(10000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal was given back: the alternate screen left, last.
    const size_t enter = output_.rfind("\x1b[?1049h");
    const size_t leave = output_.rfind("\x1b[?1049l");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, enter);
    output_.clear();
    close(master_);
    master_ = -1;
  }
}

TEST_F(KvProcess, ClosedTerminalWindowShutsDown) {
  start();
  wait_started();
  close(master_);  // the kernel sends SIGHUP to the session
  master_ = -1;
  int status = wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KvProcess, NoLogStoreGivesThreeLinesAndStatusZero) {
  // A folder in the way of the store's file: the store cannot be created.
  ASSERT_EQ(mkdir((dir_ + "/kv.log.store").c_str(), 0755), 0);
  start();
  int status = wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output_.find("This version of kv needs himem.sys for its\r\n"
                         "expanded memory manager.\r\n"
                         "Please replace qemm or 386max memory manager with himem.sys\r\n"),
            std::string::npos)
      << output_;
}

}  // namespace

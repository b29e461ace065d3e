// kv against kv-sim on a noisy line for a bounded time: answers dropped, sent
// with a wrong check, followed by line noise, and the line hung up. kv must
// keep going (its time field keeps changing), its counters must account for
// every request kv-sim received as kv-sim's own record tells it, and Ctrl-F10
// must end it with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/tmux_pane_test_util.h"

namespace {

namespace fs = std::filesystem;
using tmux_pane::wait_for;

constexpr int kRunSeconds = 24;

// What kv-sim's record says about the requests it received.
struct sim_account {
  int received = 0;      // good requests
  int dropped = 0;       // answers withheld
  int hangups = 0;       // hung up instead of answering
  int lost = 0;          // answers queued but never on the line (a hang-up, the end)
  int good = 0;          // good answers that went on the line
  int bad = 0;           // answers with a wrong check that went on the line
  int noise_taken = 0;   // noise that ended after kv-sim had the next request
  int noise_unsure = 0;  // noise that ended just before it: kv may have taken it
  int noise_total = 0;
  int late_tails = 0;  // answers still arriving when kv-sim had the next request
  int seq_codes = 0;   // noise bytes that are the sequence-numbers command code
};

sim_account read_record(const fs::path& path) {
  struct piece {
    std::string what;
    double queued = 0;
    double wired = -1;  // when its last byte went on the line
  };
  std::ifstream in(path);
  std::deque<piece*> queued;
  std::vector<std::unique_ptr<piece>> all;
  std::vector<double> req_times;
  sim_account a;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double t = 0;
    std::string ev;
    s >> t >> ev;
    if (ev == "req") {
      ++a.received;
      req_times.push_back(t);
    } else if (ev == "drop") {
      ++a.dropped;
    } else if (ev == "hangup") {
      ++a.hangups;
    } else if (ev == "answer" || ev == "bad" || ev == "garbage") {
      if (ev == "garbage") {
        size_t n = 0;
        std::string hex;
        s >> n >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) a.seq_codes += hex.compare(i, 2, "3C") == 0;
      }
      all.push_back(std::make_unique<piece>(piece{ev, t}));
      queued.push_back(all.back().get());
    } else if (ev == "wire") {
      if (!queued.empty()) {
        queued.front()->wired = t;
        queued.pop_front();
      }
    } else if (ev == "flush") {
      queued.clear();
    }
  }
  double prev_wired = -1;  // of the answer the noise follows
  for (const auto& p : all) {
    const double answer_wired = prev_wired;
    prev_wired = p->wired;
    if (p->what == "garbage") {
      ++a.noise_total;
      if (p->wired < 0) continue;
      // The console empties its receiver just before it sends a request.
      // When kv-sim had the next request before the last 4 bytes of the
      // noise (3 and the flag) went out, they arrived after the emptying and
      // made a frame for that exchange; a request a little later may still
      // have come after the emptying.
      const double four_bytes = 4 * 10.0 / 38400;
      bool taken = false, unsure = false;
      for (double r : req_times) {
        if (r <= answer_wired) continue;  // the request this noise follows the answer of
        if (r < p->wired - four_bytes) taken = true;
        if (r >= p->wired - four_bytes && r < p->wired + 0.02) unsure = true;
      }
      if (taken)
        ++a.noise_taken;
      else if (unsure)
        ++a.noise_unsure;
      continue;
    }
    // An answer whose end came after the next request had been sent was
    // taken, in part, as the next exchange's frame.
    for (double r : req_times)
      if (p->wired >= 0 && r > p->queued && r < p->wired) {
        ++a.late_tails;
        break;
      }
    if (p->wired < 0) {
      ++a.lost;
    } else if (p->what == "bad") {
      ++a.bad;
    } else {
      ++a.good;
    }
  }
  return a;
}

// The wait status of a process that has ended but not been reaped, from
// /proc/PID/stat (its 52nd field); -1 while it runs or once it is gone.
int zombie_status(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = all.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(all.substr(paren + 1));
  std::string f;
  std::vector<std::string> v;
  while (fields >> f) v.push_back(f);
  // v[0] is field 3 (the state), so field 52 is v[49].
  if (v.size() < 50 || v[0] != "Z") return -1;
  return std::stoi(v[49]);
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_fault_run_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string link = (dir_ / "handset").string();
    const std::string rec = (dir_ / "sim.rec").string();
    sim_ = fork();
    ASSERT_GE(sim_, 0);
    if (sim_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(KV_BINARY_DIR "/kv-sim", "kv-sim", "--pty-link", link.c_str(), "--rate", "38400",
            "--seed", "7", "--quiet", "--record", rec.c_str(), "--drop", "every:37", "--fcs",
            "every:23", "--garbage", "every:17", "--hangup", "at:8,16",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(wait_for([&] { return fs::exists(link); }, 5000));
    std::ofstream(dir_ / "kv.ini") << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\n"
                                   << "handset_port " << link << "\n";
    pane_.start("kvfault" + std::to_string(getpid()), dir_);
    pane_.tmux("set-option -g remain-on-exit on");
  }
  void TearDown() override {
    pane_.stop();
    if (sim_ > 0) {
      kill(sim_, SIGCONT);
      kill(sim_, SIGTERM);
      waitpid(sim_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  int hex_at(int r, int c) {
    const std::string t = pane_.text_at(r, c, 4);
    return static_cast<int>(std::strtol(t.c_str(), nullptr, 16));
  }
  fs::path dir_;
  pid_t sim_ = -1;
  tmux_pane::pane pane_;
};

TEST_F(FaultRun, CountersAccountForEveryFaultAndKvNeverStalls) {
  // The main screen shows the link counters.
  ASSERT_TRUE(wait_for([&] { return pane_.text_at(24, 2, 6) == "F1:Hlp"; }, 10000)) << pane_.dump();
  pane_.keys("F4");
  ASSERT_TRUE(wait_for([&] { return pane_.text_at(3, 61, 9) == "COM Pkts:"; }, 10000))
      << pane_.dump();

  // The time field must change at least every few seconds however the line
  // misbehaves: a timed-out exchange holds it for 3 seconds at most.
  const auto start = std::chrono::steady_clock::now();
  auto last_change = start;
  std::string last_time = pane_.text_at(1, 61, 17);
  double worst_s = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kRunSeconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto now = std::chrono::steady_clock::now();
    const std::string t = pane_.text_at(1, 61, 17);
    if (t != last_time) {
      last_time = t;
      last_change = now;
    }
    worst_s = std::max(worst_s, std::chrono::duration<double>(now - last_change).count());
  }
  EXPECT_LT(worst_s, 8.0) << pane_.dump();

  // Stop the simulator: from then on no answer arrives, and every request
  // kv sends times out. The counters are drawn once a main-loop pass, so they
  // are final for everything before the stop once a time-out after the stop
  // shows.
  kill(sim_, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int timeouts_at_stop = hex_at(6, 70);
  int pkts = 0, errs = 0, timeouts = 0;
  ASSERT_TRUE(wait_for([&] { return hex_at(6, 70) > timeouts_at_stop; }, 15000)) << pane_.dump();
  pkts = hex_at(3, 70);
  errs = hex_at(4, 70);
  timeouts = hex_at(6, 70);
  const int after_stop = timeouts - timeouts_at_stop;
  const sim_account a = read_record(dir_ / "sim.rec");
  SCOPED_TRACE(::testing::Message()
               << "kv: pkts " << pkts << " errs " << errs << " timeouts " << timeouts
               << "; kv-sim: received " << a.received << " good " << a.good << " bad " << a.bad
               << " dropped " << a.dropped << " hangups " << a.hangups << " lost " << a.lost
               << " noise " << a.noise_total << " taken " << a.noise_taken << " unsure "
               << a.noise_unsure << " late tails " << a.late_tails);
  std::printf(
      "kv: pkts %d errs %d timeouts %d; kv-sim: received %d good %d bad %d dropped %d "
      "hangups %d lost %d noise %d (taken %d, unsure %d) late tails %d\n",
      pkts, errs, timeouts, a.received, a.good, a.bad, a.dropped, a.hangups, a.lost, a.noise_total,
      a.noise_taken, a.noise_unsure, a.late_tails);
  // Every fault happened, more than once.
  EXPECT_GE(a.dropped, 2);
  EXPECT_GE(a.bad, 2);
  EXPECT_GE(a.noise_total, 2);
  EXPECT_EQ(a.hangups, 2);
  // Every request kv-sim received ended in kv as a frame or a time-out. kv
  // sent more since the simulator stopped, and perhaps one around each
  // hang-up that kv-sim never saw. (Noise holding the sequence-numbers code
  // could turn sequence numbering on, and kv would then send a timed-out
  // request again; the seed gives noise without it.)
  ASSERT_EQ(a.seq_codes, 0);
  EXPECT_GE(pkts + timeouts - a.received, 0);
  EXPECT_LE(pkts + timeouts - a.received, a.hangups + after_stop);
  // Dropped, hung-up and lost answers are time-outs, less those whose
  // exchange took the late tail of the answer before it instead.
  EXPECT_GE(timeouts, a.dropped + a.hangups + a.lost - a.late_tails);
  EXPECT_LE(timeouts, a.dropped + a.hangups + a.lost + a.hangups + after_stop);
  // Errors: every answer with a wrong check, and the noise that came after
  // kv had sent its next request. Noise that came sooner may still have been
  // read with the answer before it (both then fail) or made a frame of its
  // own; a late tail is a frame that fails.
  EXPECT_GE(errs, a.bad + a.noise_taken);
  EXPECT_LE(errs, a.bad + 2 * a.noise_total + a.late_tails);
  // Each answer that went on the line is one frame kv took: noise taken as a
  // frame displaces the answer it came before, and a late tail the answer it
  // belongs to. (The triggers never put noise after a dropped answer within
  // the run, which would make a frame without an answer.)
  EXPECT_EQ(pkts, a.good + a.bad);
  // Frames that passed their check: at most the good answers on the line.
  EXPECT_LE(pkts - errs, a.good);

  kill(sim_, SIGCONT);
  const pid_t kv = static_cast<pid_t>(std::stol(pane_.tmux("list-panes -F '#{pane_pid}'")));
  pane_.keys("C-F10");
  // kv's exit status: from tmux, or, while tmux has not reaped it yet (it
  // may leave it a zombie for seconds), from the kernel's record of it.
  std::string end;
  EXPECT_TRUE(wait_for(
      [&] {
        end = pane_.tmux("list-panes -F '#{pane_dead}:#{pane_dead_status}#{pane_dead_signal}'");
        if (end != "1:\n" && end.rfind("1:", 0) == 0) {
          end = end.substr(2);
          return true;
        }
        const int status = zombie_status(kv);
        if (status < 0) return false;
        end = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) + "\n" : "signal\n";
        return true;
      },
      10000))
      << pane_.dump();
  EXPECT_EQ(end, "0\n") << pane_.tmux("capture-pane -p -S -200 -t t");
}

}  // namespace

// kv against kv-sim on a noisy line for a bounded time: answers dropped, sent
// with a wrong check, followed by line noise, and the line hung up. kv must
// keep going (its time field keeps changing), its counters must account for
// every request kv-sim received as kv-sim's own record tells it, and Ctrl-F10
// must end it with status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/kv_sim_pane_test_util.h"

namespace {

namespace fs = std::filesystem;
using tmux_pane::wait_for;

constexpr int kRunSeconds = 24;
constexpr double kLinkTimeoutS = 900 * 4096 / 1193182.0;  // 3.09 s

// What kv-sim's record says about the requests it received.
struct sim_account {
  int received = 0;    // good requests
  int dropped = 0;     // answers withheld
  int hangups = 0;     // hung up instead of answering
  int lost = 0;        // answers queued but never whole on the line (a hang-up, the stop)
  int good = 0;        // good answers that went on the line
  int bad = 0;         // answers with a wrong check that went on the line
  int noise = 0;       // pieces of line noise
  int late_tails = 0;  // answers still on the line when kv-sim had a later request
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
  for (const auto& p : all) {
    if (p->what == "garbage") {
      ++a.noise;
      continue;
    }
    // kv had sent a later request before this answer was whole on the line:
    // kv was already waiting for that request's answer.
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
    const fs::path& dir = run_.make_dir("kv_fault_run");
    ASSERT_TRUE(run_.start({"--rate", "38400", "--seed", "7", "--record",
                            (dir / "sim.rec").string(), "--drop", "every:37", "--fcs", "every:23",
                            "--garbage", "every:17", "--hangup", "at:8,16"}));
    pane().tmux("set-option -g remain-on-exit on");
  }
  tmux_pane::pane& pane() { return run_.kv(); }
  // COM Pkts, COM Errs and Timeouts of the main screen, from one capture; -1
  // where a field does not show four hex digits, and all -1 while the main
  // screen's labels are not there.
  struct counters {
    int pkts, errs, timeouts;
  };
  counters read_counters() {
    const std::string screen = pane().dump();
    if (tmux_pane::text_in(screen, 3, 61, 9) != "COM Pkts:" ||
        tmux_pane::text_in(screen, 6, 61, 9) != "Timeouts:")
      return {-1, -1, -1};
    auto field = [&](int row) {
      const std::string hex = tmux_pane::text_in(screen, row, 70, 4);
      if (hex.size() != 4 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return -1;
      return static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
    };
    return {field(3), field(4), field(6)};
  }
  tmux_pane::kv_with_sim run_;
};

TEST_F(FaultRun, CountersAccountForEveryFaultAndKvNeverStalls) {
  tmux_pane::pane& kv = pane();
  // The main screen shows the link counters.
  ASSERT_TRUE(wait_for([&] { return kv.text_at(24, 2, 6) == "F1:Hlp"; }, 10000)) << kv.dump();
  kv.keys("F4");
  ASSERT_TRUE(wait_for([&] { return kv.text_at(3, 61, 9) == "COM Pkts:"; }, 10000)) << kv.dump();

  // The time field must keep changing however the line misbehaves. It stands
  // still while requests time out one after another: here at most a drop, the
  // hang-up behind it and a request sent while the port was away, and then
  // up to a second until the second shown changes.
  const auto start = std::chrono::steady_clock::now();
  auto last_change = start;
  std::string last_time = kv.text_at(1, 61, 17);
  double worst_s = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kRunSeconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto now = std::chrono::steady_clock::now();
    const std::string t = kv.text_at(1, 61, 17);
    if (t != last_time) {
      last_time = t;
      last_change = now;
    }
    worst_s = std::max(worst_s, std::chrono::duration<double>(now - last_change).count());
  }
  EXPECT_LT(worst_s, 3 * kLinkTimeoutS + 1.5) << kv.dump();

  // Stop the simulator: from then on no answer arrives, and every request
  // kv sends times out.
  const int timeouts_at_stop = read_counters().timeouts;  // at most kv's count at the stop
  run_.stop_sim();
  // kv copies its counters for the screen once a main-loop pass and draws
  // the copy up to a second later, so what shows now may be a copy taken
  // before the stop yet not drawn. A screen switch draws the latest copy at
  // once (the help screen shows no digits where the counters are); the first
  // copy with more time-outs than that one was taken after the stop, when
  // every exchange kv-sim had answered was counted.
  kv.keys("F1");
  ASSERT_TRUE(wait_for([&] { return kv.text_at(1, 25, 18) == "Kavrin Help Screen"; }, 10000))
      << kv.dump();
  kv.keys("F4");
  counters c{};
  ASSERT_TRUE(wait_for([&] { return (c = read_counters()).timeouts >= 0; }, 10000)) << kv.dump();
  const int shown_after_stop = c.timeouts;
  ASSERT_TRUE(wait_for(
      [&] {
        c = read_counters();
        return c.timeouts > shown_after_stop && c.pkts >= 0 && c.errs >= 0;
      },
      40000))
      << kv.dump();
  const int after_stop = c.timeouts - timeouts_at_stop;
  const sim_account a = read_record(run_.dir() / "sim.rec");
  const int extra = c.pkts - (a.good + a.bad);  // frames beyond the answers on the line
  std::ostringstream figures;
  figures << "kv: pkts " << c.pkts << " errs " << c.errs << " timeouts " << c.timeouts
          << " (after the stop " << after_stop << "), time still for " << worst_s
          << " s at most; kv-sim: received " << a.received << " good " << a.good << " bad " << a.bad
          << " dropped " << a.dropped << " hangups " << a.hangups << " lost " << a.lost << " noise "
          << a.noise << " late tails " << a.late_tails;
  SCOPED_TRACE(figures.str());
  std::printf("%s\n", figures.str().c_str());
  // Every fault happened, more than once.
  EXPECT_GE(a.dropped, 2);
  EXPECT_GE(a.bad, 2);
  EXPECT_GE(a.noise, 2);
  EXPECT_EQ(a.hangups, 2);
  // Each request kv-sim received was answered, dropped or hung up.
  EXPECT_EQ(a.received, a.good + a.bad + a.lost + a.dropped + a.hangups);
  // Each answer that went on the line is one frame kv took. Noise that came
  // after kv had sent its next request makes a frame of its own; the answer
  // it displaces is then taken, whole or its late tail, by the exchange
  // after, and so on until a request without an answer takes the answer
  // before it instead of timing out. An answer lost at the stop may still
  // have reached kv whole.
  EXPECT_GE(extra, 0);
  EXPECT_LE(extra, a.noise + a.lost);
  // Every request without an answer timed out but for those that took a
  // displaced answer. Besides, kv timed out the requests it sent after the
  // stop, and perhaps one around each hang-up that never reached kv-sim.
  EXPECT_GE(c.timeouts + extra, a.dropped + a.hangups + a.lost);
  EXPECT_LE(c.timeouts + extra, a.dropped + a.hangups + a.lost + a.hangups + after_stop);
  // A frame passes its check only as a whole good answer: every other frame
  // is a COM Err. A good answer fails when noise was read with it or ate its
  // head, or when it came while kv already waited for the next answer.
  EXPECT_GE(c.errs, a.bad + extra);
  EXPECT_LE(c.errs, a.bad + extra + 2 * a.noise + a.late_tails);

  run_.resume_sim();
  const pid_t kv_pid = static_cast<pid_t>(std::stol(kv.tmux("list-panes -F '#{pane_pid}'")));
  kv.keys("C-F10");
  // kv's exit status: from tmux, or, while tmux has not reaped it yet (it
  // may leave it a zombie for seconds), from the kernel's record of it.
  std::string end;
  EXPECT_TRUE(wait_for(
      [&] {
        end = kv.tmux("list-panes -F '#{pane_dead}:#{pane_dead_status}#{pane_dead_signal}'");
        if (end != "1:\n" && end.rfind("1:", 0) == 0) {
          end = end.substr(2);
          return true;
        }
        const int status = zombie_status(kv_pid);
        if (status < 0) return false;
        end = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) + "\n" : "signal\n";
        return true;
      },
      10000))
      << kv.dump();
  EXPECT_EQ(end, "0\n") << kv.tmux("capture-pane -p -S -200 -t t");
}

}  // namespace

// Position logging end to end, as an operator runs it: kv in a tmux pane,
// kv-sim on two ptys as the handset and as the navigation unit (GPS, Etak or
// NMEA), logging on. The saved log file must hold position records between
// the handset's packets, each a point of kv-sim's route.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/log_decode.h"
#include "log/log_file_reader.h"
#include "log/xms_reader.h"
#include "platform/store_file.h"
#include "screen/tmux_pane_test_util.h"
#include "sim/sim_nav.h"

namespace {

namespace fs = std::filesystem;
using tmux_pane::wait_for;

struct unit_case {
  const char* nav;       // kv-sim --nav
  const char* ini_line;  // what kv.ini says of the unit
  bool etak;
};

class PositionEndToEnd : public ::testing::TestWithParam<unit_case> {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() /
           ("kv_pos_e2e_" + std::to_string(getpid()) + "_" + GetParam().nav);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string link = (dir_ / "hs.link").string(), nav = (dir_ / "nav.link").string();
    sim_ = fork();
    ASSERT_GE(sim_, 0);
    if (sim_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(KV_BINARY_DIR "/kv-sim", "kv-sim", "--pty", "--link-file", link.c_str(), "--rate",
            "38400", "--seed", "7", "--nav", GetParam().nav, "--nav-pty", "--nav-link-file",
            nav.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(wait_for([&] { return fs::exists(link) && fs::exists(nav); }, 5000));
    std::string hs_pty, nav_pty;
    std::ifstream(link) >> hs_pty;
    std::ifstream(nav) >> nav_pty;
    std::ofstream(dir_ / "kv.ini") << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\n"
                                   << "handset_port " << hs_pty << "\nnav_port " << nav_pty << "\n"
                                   << GetParam().ini_line;
  }
  void TearDown() override {
    pane_.stop();
    if (sim_ > 0) {
      kill(sim_, SIGTERM);
      waitpid(sim_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool wait_text(int r, int c, const std::string& want) {
    return wait_for([&] { return pane_.text_at(r, c, static_cast<int>(want.size())) == want; },
                    15000);
  }

  fs::path dir_;
  pid_t sim_ = -1;
  tmux_pane::pane pane_;
};

// The smallest distance in degrees between the point and the route between
// times from and to (seconds since kv-sim started).
double off_route(double lat, double lon, double from, double to) {
  double best = 1e9;
  for (double t = std::max(0.0, from); t <= to; t += 0.01) {
    const kvsim::vehicle_fix f = kvsim::vehicle_at(t);
    best = std::min(best, std::hypot(f.lat - lat, f.lon - lon));
  }
  return best;
}

TEST_P(PositionEndToEnd, PositionRecordsBetweenTheHandsetsPacketsOnTheRoute) {
  pane_.start("kvpose2e" + std::to_string(getpid()), dir_);
  ASSERT_TRUE(wait_text(3, 3, "Software  :")) << pane_.dump();
  if (GetParam().etak) {
    // The Etak record's kind (bit 13) is off in the mask kv starts with. The
    // command line is typed again (F8 clears it) until it reads as typed: on
    // a busy machine a key sequence may arrive torn.
    const std::string cmd = "logmask 0xffdee9fa";
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
      pane_.keys("F8");
      ASSERT_TRUE(
          wait_for([&] { return pane_.dump().find("COMMAND LINE") != std::string::npos; }, 15000))
          << pane_.dump();
      pane_.text(cmd);
      typed = wait_text(3, 2, cmd);  // after the line's mark in column 1
    }
    ASSERT_TRUE(typed) << pane_.dump();
    pane_.keys("Enter");
    ASSERT_TRUE(
        wait_for([&] { return pane_.dump().find("Changing logmask") != std::string::npos; }, 20000))
        << pane_.dump();
  }
  pane_.keys("M-l");
  ASSERT_TRUE(wait_text(1, 21, "ON ")) << pane_.dump();
  // Until the store holds three position records of the unit.
  const uint16_t want = GetParam().etak ? 0x100D : 0x1014;
  const std::string store = (dir_ / "kv.log.store").string();
  auto recorded = [&] {
    auto io = store_io_open_file(store);
    if (!io) return 0;
    xms_reader r(*io);
    uint8_t type;
    std::vector<uint8_t> data;
    int n = 0;
    while (r.next(type, data)) n += data.size() >= 4 && (data[2] | data[3] << 8) == want;
    return n;
  };
  ASSERT_TRUE(wait_for([&] { return recorded() >= 3; }, 60000)) << pane_.dump();
  pane_.keys("C-F10");
  ASSERT_TRUE(wait_for([&] { return !pane_.tmux("has-session -t t").empty(); }, 15000));

  fs::path log;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string()[0] == 'M') log = e.path();
  ASSERT_FALSE(log.empty());
  std::string err;
  auto src = open_file_source(log.string(), err);
  ASSERT_TRUE(src) << err;
  log_file_reader reader(*src);
  log_packet p;
  int positions = 0, handset_before = 0, handset_after = 0;
  while (reader.next(p)) {
    if (p.code == kStatLogCode) continue;
    if (p.code != want) {
      (positions ? handset_after : handset_before)++;
      EXPECT_NE(p.code, GetParam().etak ? 0x1014 : 0x100D) << "the other unit's record";
      continue;
    }
    log_position pos;
    ASSERT_TRUE(log_position_read(p.view(), pos)) << "record at offset " << p.offset;
    EXPECT_EQ(p.stamp, 0u);
    if (pos.gps) {
      // kv-sim's time of day starts at noon.
      const double t = pos.time_of_day - 43200.0;
      EXPECT_LT(off_route(pos.lat, pos.lon, t - 0.05, t + 1.05), 2e-5) << pos.lat << " " << pos.lon;
    } else {
      EXPECT_LT(off_route(pos.lat, pos.lon, 0, 60), 2e-6) << pos.lat << " " << pos.lon;
    }
    ++positions;
    handset_after = 0;
  }
  EXPECT_FALSE(reader.damaged()) << log_damage_text(reader.damage());
  EXPECT_GE(positions, 3);
  EXPECT_GT(handset_before, 0);
}

INSTANTIATE_TEST_SUITE_P(Units, PositionEndToEnd,
                         ::testing::Values(unit_case{"gps", "gps\n", false},
                                           unit_case{"etak", "", true},
                                           unit_case{"nmea", "nav_unit nmea\n", false}),
                         [](const auto& info) { return std::string(info.param.nav); });

}  // namespace

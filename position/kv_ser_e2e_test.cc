// Position logging end to end, as an operator runs it: kv in a tmux pane,
// kv-sim on two ptys as the handset and as the navigation unit (GPS, Etak or
// NMEA). With logging on, the saved log file must hold position records
// between the handset's packets, each a point of kv-sim's route; in the
// analyzer (SDL's offscreen window, read back through its pictures), the
// speed text must follow the route's speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "analyzer/kv_temp.h"
#include "analyzer/ta_picture_test_util.h"
#include "log/log_decode.h"
#include "log/log_file_reader.h"
#include "log/xms_reader.h"
#include "platform/gfx_font.h"
#include "platform/store_file.h"
#include "screen/kv_sim_pane_test_util.h"
#include "sim/sim_nav.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using ta_picture::picture;
using tmux_pane::wait_for;

double secs(steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The analyzer's speed text as it appears in a picture: "N/A", a number in
// colour 7 or 12, or neither.
struct speed_text {
  bool na = false, known = false;
  int kph = 0, colour = 0;
};

// Reads the speed text at (120,50) by drawing candidates there in the
// analyzer's layout font: the one whose pixels of its colour are exactly the
// picture's pixels of that colour around the text.
class speed_reader {
 public:
  explicit speed_reader(const fs::path& font_dir) {
    gfx_font_init(font_dir.c_str());  // the faces kv finds in its folder
    gfx_font_select("t'Helv'h16w16b");
  }
  speed_text read(const picture& pic) {
    speed_text s;
    for (int colour : {7, 12}) {
      if (drawn(pic, "N/A", colour)) {
        s.na = colour == 7;
        return s;
      }
      for (int v = -200; v <= 300; ++v) {
        char text[16];
        std::snprintf(text, sizeof text, "%4d", v);
        if (!drawn(pic, text, colour)) continue;
        s.known = true;
        s.kph = v;
        s.colour = colour;
        return s;
      }
    }
    return s;
  }

 private:
  bool drawn(const picture& pic, const char* text, int colour) {
    fb_->set_colour(colour);
    gfx_text(*fb_, 120, 50, text);
    bool same = true;
    // Right of "kph: ", above the graph and left of the date: nothing else
    // there is drawn in these colours.
    for (int y = 40; y <= 67 && same; ++y) {
      for (int x = 112; x <= 300 && same; ++x)
        same = (pic.at(x, y) == colour) == (fb_->at(x, y) == colour);
    }
    fb_->set_colour(0);
    gfx_text(*fb_, 120, 50, text);
    return same;
  }
  std::unique_ptr<gfx_fb> fb_ = std::make_unique<gfx_fb>();
};

picture picture_of(const gfx_fb& fb) {
  picture pic;
  pic.idx.assign(&fb.px[0][0], &fb.px[0][0] + sizeof fb.px);
  pic.ok = true;
  return pic;
}

// The speed text's forms, drawn by the analyzer and read back as the
// end-to-end test reads kv's pictures.
TEST(AnalyzerSpeedText, NotKnownThenNumberInTheColourOfItsSize) {
  const fs::path dir = fs::temp_directory_path() / ("kv_speed_txt_" + std::to_string(getpid()));
  fs::create_directories(dir);
  speed_reader reader(dir);
  ta_opt = ta_opts_type{};
  ta_fb.reset();
  ta_draw_static();
  EXPECT_TRUE(reader.read(picture_of(ta_fb)).na);
  const struct {
    int kph, colour;
  } cases[] = {{-45, 7}, {0, 7}, {88, 7}, {89, 12}, {130, 12}, {52, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kph);
    ta_draw_speed(c.kph, true);
    const speed_text s = reader.read(picture_of(ta_fb));
    ASSERT_TRUE(s.known);
    EXPECT_EQ(s.kph, c.kph);
    EXPECT_EQ(s.colour, c.colour);
  }
  fs::remove_all(dir);
}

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
    forked_ = steady_clock::now();
    sim_ = tmux_pane::spawn_kv_sim({"--pty", "--link-file", link, "--rate", "38400", "--seed", "7",
                                    "--nav", GetParam().nav, "--nav-pty", "--nav-link-file", nav,
                                    "--quiet"});
    ASSERT_GE(sim_, 0);
    ASSERT_TRUE(wait_for([&] { return fs::exists(link) && fs::exists(nav); }, 5000));
    // kv-sim's route time starts before it writes the link file.
    seen_ = steady_clock::now();
    std::ifstream(link) >> hs_pty_;
    std::ifstream(nav) >> nav_pty_;
    std::ofstream(dir_ / "kv.ini")
        << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\n"
        << "handset_port " << hs_pty_ << "\nnav_port " << nav_pty_ << "\n"
        << GetParam().ini_line;
  }
  void TearDown() override {
    pane_.stop();
    unsetenv("SDL_VIDEODRIVER");
    tmux_pane::end_kv_sim(sim_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool wait_text(int r, int c, const std::string& want) {
    return wait_for([&] { return pane_.text_at(r, c, static_cast<int>(want.size())) == want; },
                    15000);
  }

  fs::path dir_;
  steady_clock::time_point forked_, seen_;  // the route's time 0 lies between
  pid_t sim_ = -1;
  tmux_pane::pane pane_;
  std::string hs_pty_, nav_pty_;  // kv-sim's ptys, as kv.ini names them
};

// The processes that hold the tty open, one line each with its command line:
// when the unit's records do not come, whether kv has its port at all.
std::string holders_of(const std::string& tty) {
  std::string out = tty + " is open in:";
  std::error_code ec;
  for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
    const std::string pid = p->path().filename().string();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;  // self, thread-self
    std::error_code fd_ec;
    for (fs::directory_iterator f(p->path() / "fd", fd_ec); !fd_ec && f != end;
         f.increment(fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(f->path(), link_ec).string() != tty) continue;
      std::ifstream in(p->path() / "cmdline");
      std::string cmd((std::istreambuf_iterator<char>(in)), {});
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      out += "\n  pid " + pid + ": " + cmd;
    }
  }
  return out + "\n";
}

// The point of the route between times from and to (seconds since kv-sim
// started) nearest to the position: its distance in degrees and its time.
struct route_point {
  double off = 1e9, t = -1;
};
route_point nearest_on_route(double lat, double lon, double from, double to) {
  route_point best;
  for (double t = std::max(0.0, from); t <= to; t += 0.01) {
    const kvsim::vehicle_fix f = kvsim::vehicle_at(t);
    const double off = std::hypot(f.lat - lat, f.lon - lon);
    if (off < best.off) best = {off, t};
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
    // A copy of the store's bytes: kv holds the file itself for its own.
    store_io_mem io;
    std::ifstream in(store, std::ios::binary);
    io.bytes.assign(std::istreambuf_iterator<char>(in), {});
    xms_reader r(io);
    uint8_t type;
    std::vector<uint8_t> data;
    int n = 0;
    while (r.next(type, data)) n += data.size() >= 4 && (data[2] | data[3] << 8) == want;
    return n;
  };
  ASSERT_TRUE(wait_for([&] { return recorded() >= 3; }, 60000))
      << pane_.dump() << "kv is pid " << pane_.tmux("display -p -t t '#{pane_pid}'")
      << holders_of(nav_pty_) << holders_of(hs_pty_);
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
  // Handset packets before the first position, and between the first and the
  // last; the route time of the last position, which each next one passes.
  int positions = 0, handset_before = 0, handset_between = 0, since_position = 0;
  double last_t = -1;
  while (reader.next(p)) {
    if (p.code == kStatLogCode) continue;
    if (p.code != want) {
      (positions ? since_position : handset_before)++;
      EXPECT_NE(p.code, GetParam().etak ? 0x1014 : 0x100D) << "the other unit's record";
      continue;
    }
    log_position pos;
    ASSERT_TRUE(log_position_read(p.view(), pos)) << "record at offset " << p.offset;
    EXPECT_EQ(p.stamp, 0u);
    route_point on;
    if (pos.gps) {
      // kv-sim's time of day starts at noon.
      const double t = pos.time_of_day - 43200.0;
      on = nearest_on_route(pos.lat, pos.lon, t - 0.05, t + 1.05);
      EXPECT_LT(on.off, 2e-5) << pos.lat << " " << pos.lon;
    } else {
      on = nearest_on_route(pos.lat, pos.lon, 0, 60);
      EXPECT_LT(on.off, 2e-6) << pos.lat << " " << pos.lon;
    }
    // Speed and heading as the route had them there (to the units' roundings).
    const kvsim::vehicle_fix f = kvsim::vehicle_at(on.t);
    if (pos.gps) {
      EXPECT_NEAR(pos.speed_kmh, f.speed_mps * 3.6, 1.0) << "at " << on.t << " s";
      EXPECT_NEAR(pos.heading, f.heading_deg, 1.0) << "at " << on.t << " s";
    } else {
      EXPECT_NEAR(pos.speed_kmh, f.speed_mps * 3.6, 0.2) << "at " << on.t << " s";
    }
    EXPECT_GT(on.t, last_t) << "a position recorded out of order at offset " << p.offset;
    last_t = on.t;
    ++positions;
    handset_between += since_position;
    since_position = 0;
  }
  EXPECT_FALSE(reader.damaged()) << log_damage_text(reader.damage());
  EXPECT_GE(positions, 3);
  EXPECT_GT(handset_before, 0);
  EXPECT_GT(handset_between, 0);
}

// The speed in km/h that a report of the unit at time t of the route gives:
// the report's speed text as kv-sim writes it, then the unit's rule.
int route_kph(const std::string& nav, double t) {
  const double v = kvsim::vehicle_at(t).speed_mps;
  if (nav == "etak") return static_cast<int>(std::lround(std::min(99.9, v) * 10)) * 36 / 100;
  double mph = v * 2.2369363;
  if (nav == "nmea") {
    char knots[16];
    std::snprintf(knots, sizeof knots, "%.1f", v * 1.943844);
    mph = std::atof(knots) * 1.150779;
  }
  return static_cast<int>(std::lround(mph)) * 8 / 5;
}

TEST_P(PositionEndToEnd, AnalyzerSpeedTextFollowsTheRoute) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  pane_.start("kvposta" + std::to_string(getpid()), dir_);
  ASSERT_TRUE(wait_text(3, 3, "Software  :")) << pane_.dump();
  pane_.keys("F2");
  speed_reader reader(dir_);
  // The shown speed came from a report made before the picture, and no
  // longer ago than a few report periods even on a busy machine.
  constexpr double kStaleS = 3.0;
  std::set<int> shown;
  std::string trail;
  int shots = 0;
  bool off = false;
  const bool followed = wait_for(
      [&] {
        const steady_clock::time_point asked = steady_clock::now();
        const picture pic = ta_picture::shot(pane_, dir_, shots);
        const steady_clock::time_point got = steady_clock::now();
        if (!pic.ok) return false;
        const speed_text s = reader.read(pic);
        if (s.na) return false;  // no report yet
        const double from = secs(asked - seen_) - kStaleS, to = secs(got - forked_);
        int lo = 10000, hi = -10000;
        bool on = false;
        for (double t = std::max(0.0, from); t <= to; t += 0.01) {
          const int k = route_kph(GetParam().nav, t);
          lo = std::min(lo, k), hi = std::max(hi, k);
          on |= s.known && k == s.kph;
        }
        char line[96];
        std::snprintf(line, sizeof line, "t %.2f-%.2f s: shown %s%d, route %d..%d\n", from, to,
                      s.known ? "" : "unreadable ", s.kph, lo, hi);
        trail += line;
        if (!on) return off = true;
        shown.insert(s.kph);
        return shown.size() >= 4;
      },
      60000);
  EXPECT_TRUE(followed && !off) << trail;
  EXPECT_GE(shown.size(), 4u) << trail;
}

INSTANTIATE_TEST_SUITE_P(Units, PositionEndToEnd,
                         ::testing::Values(unit_case{"gps", "gps\n", false},
                                           unit_case{"etak", "", true},
                                           unit_case{"nmea", "nav_unit nmea\n", false}),
                         [](const auto& info) { return std::string(info.param.nav); });

}  // namespace

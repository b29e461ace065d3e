// kv in a real terminal: a detached 80x25 tmux pane, keys sent with tmux and
// the pane compared with what the screens must show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/term_cp437.h"
#include "platform/term_screen.h"

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Code points of a UTF-8 text.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

std::u32string rstrip(std::u32string s) {
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return s;
}

class kv_pane {
 public:
  kv_pane() {
    char tmpl[] = "/tmp/kv_tmux_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    sock_ = "kvscr" + std::to_string(getpid());
    std::ofstream(dir_ + "/kv_cell.nam");  // no start-up warning over the key bar
    std::ofstream ini(dir_ + "/kv.ini");
    ini << "model kv_lite\nprotocol async\nhandset_port " << dir_ << "/no-such-port\n"
        << "nav_port " << dir_ << "/no-such-nav\n";
  }
  ~kv_pane() {
    tmux("kill-server");
    run("rm -rf " + dir_);
  }
  void start() {
    tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + dir_ +
         " 'LANG=C.UTF-8 exec " KV_BINARY_DIR "/kv'");
    tmux("set-option -g status off");
    tmux("set-option -g remain-on-exit on");
    ASSERT_TRUE(wait_text(24, 2, "F1:Hlp")) << screen_dump();
  }
  std::string tmux(const std::string& args) {
    return run("tmux -u -L " + sock_ + " " + args + " 2>/dev/null");
  }
  void keys(const std::string& k) { tmux("send-keys " + k); }
  std::vector<std::u32string> rows() {
    std::vector<std::u32string> out;
    const std::string text = tmux("capture-pane -p");
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(decode(text.substr(start, nl - start)));
    }
    return out;
  }
  std::u32string at(const std::vector<std::u32string>& r, int row, int col, size_t n) {
    if (row >= static_cast<int>(r.size())) return U"";
    std::u32string line = r[row];
    line.resize(80, U' ');
    return line.substr(static_cast<size_t>(col), n);
  }
  // Without a handset every exchange times out after 900 ticks (3.1 s): a
  // pass of the main loop may hold three (the forced log kinds, the screen's
  // poll, the mask sent again after a time-out) before it hands the display
  // over, and the analyzer's start one more.
  bool wait(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
  }
  bool wait_text(int row, int col, const std::string& text) {
    const std::u32string want = decode(text);
    return wait([&] { return at(rows(), row, col, want.size()) == want; });
  }
  std::string screen_dump() { return tmux("capture-pane -p"); }
  bool dead() { return tmux("list-panes -F '#{pane_dead}'").find('1') != std::string::npos; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string sock_;
};

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

struct tmux_test : ::testing::Test {
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(tmux_test, CommonFrameAndKeyLine) {
  kv_pane kv;
  kv.start();
  const auto r = kv.rows();
  EXPECT_EQ(kv.at(r, 0, 0, 1), U"\u2554");
  EXPECT_EQ(kv.at(r, 0, 79, 1), U"\u2557");
  EXPECT_EQ(kv.at(r, 0, 28, 1), U"\u2561");
  EXPECT_EQ(kv.at(r, 5, 0, 1), U"\u2551");
  EXPECT_EQ(kv.at(r, 23, 0, 1), U"\u255A");
  EXPECT_EQ(kv.at(r, 1, 8, 12), U"Logging (L):");
  EXPECT_EQ(kv.at(r, 1, 61, 17), U"00/00/00 00:00:00");
  EXPECT_EQ(kv.at(r, 1, 32, 6), U"KAVRIN");
  EXPECT_EQ(kv.at(r, 24, 1, 78), decode("\u2561F1:Hlp F2:TA F3:Msg F4:Main F5:Log F6:Vid F7:Mrk "
                                        "F8:Scrp F9:Stat CTL-F10:Bye\u255E"));
  EXPECT_EQ(kv.at(r, 3, 3, 11), U"Software  :");  // the start screen is the status screen
}

TEST_F(tmux_test, HelpScreen) {
  kv_pane kv;
  kv.start();
  kv.keys("F1");
  ASSERT_TRUE(kv.wait_text(1, 25, "Kavrin Help Screen")) << kv.screen_dump();
  const auto r = kv.rows();
  EXPECT_EQ(kv.at(r, 3, 4, 11), U"GLOBAL KEYS");
  EXPECT_EQ(kv.at(r, 4, 6, 13), U"CTL-F10: Quit");
  EXPECT_EQ(kv.at(r, 22, 6, 51), U"C              : Camera Mode, TA and Status screens");
  EXPECT_EQ(kv.at(r, 19, 42, 26), U"CTL-Z : Toggle zoom window");
  EXPECT_EQ(kv.at(r, 23, 24, 8), U"Version:");
  EXPECT_EQ(kv.at(r, 23, 32, 15), U" 271 Dir KV0271");
}

TEST_F(tmux_test, SwitchingScreens) {
  kv_pane kv;
  kv.start();
  struct step {
    const char* keys;
    int row, col;
    const char* text;
  };
  // clang-format off
  const step steps[] = {
      {"F3", 1, 30, "MESSAGES REPORT SCREEN"},
      {"F4", 3, 4, "WINDOW 1"},
      {"F5", 5, 3, "Logging Mask: "},
      {"F6", 1, 29, "KAVRIN VIDEO"},
      {"F7", 1, 30, "  MARKOV STATISTICS  "},
      {"F7", 12, 15, "Full D1/2 D1/4 D1/8 BSig Half Quar Eigh FErr Eras  BErr % Bad"},
      {"F8", 1, 32, "   COMMAND LINE   "},
      {"F9", 3, 3, "Software  :"},
      {"M-F3", 3, 15, "Press 'S' to set the Dip Switch mask in the NUVA"},
      {"M-F3", 7, 5, "Off ON Voice transmit at full rate"},
      {"M-F4", 2, 5, "FORWARD   REVERSE       MUX1 Traffic channel statistics"},
      {"F2", 24, 0, "A larger terminal"},  // the analyzer, in half blocks
      {"F1", 1, 27, "Temporal Analyzer Help Screen"},  // F1 there: its help
      {"M-F2", 8, 30, "K A V R I N"},  // the credits, from the analyzer help only
      {"F2", 24, 0, "A larger terminal"},  // the key that ends them acts
      {"M-F5", 4, 20, "Paging Channel statistics"},  // and ends the analyzer
      {"F1", 1, 25, "Kavrin Help Screen"},
      {"M-F6", 4, 29, "MUX2 Traffic Channel Statistics"},
      {"F4", 3, 4, "WINDOW 1"},
      {"M-F7", 4, 29, "MUX2 Traffic Channel Stats, w/Secondary traffic"},
      {"Escape F3", 3, 15, "Press 'S' to set the Dip Switch mask in the NUVA"},  // Esc, Fn: Alt-Fn
  };
  // clang-format on
  for (const step& s : steps) {
    kv.keys(s.keys);
    EXPECT_TRUE(kv.wait_text(s.row, s.col, s.text)) << s.keys << "\n" << kv.screen_dump();
  }
  // Nothing of the analyzer's half blocks is left on the text screens.
  EXPECT_EQ(kv.screen_dump().find("\u2580"), std::string::npos) << kv.screen_dump();
}

TEST_F(tmux_test, FreezeShowsItsTextAndRestoresRowTwo) {
  kv_pane kv;
  kv.start();
  kv.keys("F1");
  ASSERT_TRUE(kv.wait_text(1, 25, "Kavrin Help Screen"));
  const std::u32string before = kv.rows()[2];
  kv.keys("M-p");
  ASSERT_TRUE(kv.wait_text(2, 22, " Paused!  Press Any Key to Continue ")) << kv.screen_dump();
  kv.keys("x");
  EXPECT_TRUE(kv.wait([&] { return kv.rows()[2] == before; })) << kv.screen_dump();
}

TEST_F(tmux_test, EditingAHexFieldShowsBrackets) {
  kv_pane kv;
  kv.start();
  kv.keys("F4");
  ASSERT_TRUE(kv.wait_text(3, 4, "WINDOW 1"));
  kv.keys("Right Right Right Right");  // WINDOW 2, 5, 7, then the first port address
  kv.keys("1 2");
  EXPECT_TRUE(kv.wait_text(8, 60, "[12  ]")) << kv.screen_dump();
  kv.keys("BSpace");
  EXPECT_TRUE(kv.wait_text(8, 60, "[1   ]")) << kv.screen_dump();
  kv.keys("Escape");
  EXPECT_TRUE(kv.wait_text(8, 60, " 0000 ")) << kv.screen_dump();
}

TEST_F(tmux_test, CaptureMatchesThePane) {
  kv_pane kv;
  kv.start();
  kv.keys("F1");
  ASSERT_TRUE(kv.wait_text(1, 25, "Kavrin Help Screen"));
  kv.keys("C-p");
  const std::string path = kv.dir() + "/SCREEN.000";
  ASSERT_TRUE(kv.wait([&] {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size == 2025;
  }));
  std::ifstream in(path, std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  const auto pane = kv.rows();
  ASSERT_GE(pane.size(), 25u);
  for (int r = 0; r < 25; ++r) {
    std::u32string row;
    for (int c = 0; c < 80; ++c) row += kCp437Unicode[static_cast<uint8_t>(file[r * 81 + c])];
    EXPECT_EQ(file[r * 81 + 80], '\n');
    EXPECT_EQ(rstrip(row), rstrip(pane[r])) << "row " << r;
  }
  kv.keys("F8");  // the capture is reported on the script screen
  EXPECT_TRUE(kv.wait_text(23, 4, "Screen capture file generated: SCREEN.000")) << kv.screen_dump();
}

TEST_F(tmux_test, SmallWindowAsksForMoreRoomAndComesBack) {
  kv_pane kv;
  kv.start();
  kv.tmux("resize-window -x 60 -y 20");
  EXPECT_TRUE(kv.wait_text(0, 0, std::string(kTermTooSmall).substr(0, 60))) << kv.screen_dump();
  kv.tmux("resize-window -x 100 -y 30");
  EXPECT_TRUE(kv.wait_text(24, 2, "F1:Hlp")) << kv.screen_dump();
  EXPECT_TRUE(kv.wait_text(3, 3, "Software  :")) << kv.screen_dump();
}

// tmux continues a stopped pane at once, so this sees the way back: after a
// stop and a continue the whole screen is drawn again and keys work.
TEST_F(tmux_test, StopAndContinueRedrawTheScreen) {
  kv_pane kv;
  kv.start();
  std::string pid = kv.tmux("list-panes -F '#{pane_pid}'");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  kv.tmux("send-keys -R");  // wipe the pane: only a full redraw brings the frame back
  ASSERT_EQ(std::system(("kill -TSTP " + pid + "; kill -CONT " + pid).c_str()), 0);
  EXPECT_TRUE(kv.wait_text(24, 2, "F1:Hlp")) << kv.screen_dump();
  EXPECT_TRUE(kv.wait_text(3, 3, "Software  :")) << kv.screen_dump();
  kv.keys("F1");
  EXPECT_TRUE(kv.wait_text(1, 25, "Kavrin Help Screen")) << kv.screen_dump();
}

TEST_F(tmux_test, CtrlF10ItsEscAlternativeAndCtrlCQuit) {
  for (const char* keys : {"C-F10", "Escape F10", "C-c"}) {
    kv_pane kv;
    kv.start();
    kv.keys(keys);
    EXPECT_TRUE(kv.wait([&] { return kv.dead(); })) << keys;
  }
}

}  // namespace

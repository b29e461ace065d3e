// The script screen as an operator uses it: kv in a detached tmux pane of
// 80 x 25, keys sent with send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

class ScriptScreenTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_tmux_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Starts kv in the pane with the given kv.ini and waits for screen 21.
  void start(const std::string& ini) {
    std::ofstream(dir_ / "kv.ini") << ini;
    sock_ = "kvscript" + std::to_string(getpid());
    bells_ = (dir_ / "bells").string();
    tmux("-f /dev/null new-session -d -x 80 -y 25 -s t -c '" + dir_.string() +
         "' 'LANG=C.UTF-8 TERM=tmux-256color " KV_BINARY_DIR "/kv'");
    tmux("set -g status off");
    tmux("set -wg monitor-bell on");
    tmux("set -g bell-action any");
    tmux("set-hook -g alert-bell 'run-shell \"echo bell >> " + bells_ + "\"'");
    started_ = true;
    ASSERT_TRUE(wait_for([&] { return text_at(24, 0).find("F8:Scrp") != std::string::npos; }, 10000));
    keys("F8");
    ASSERT_TRUE(wait_for([&] { return text_at(2, 0).find("Type HELP for a list of commands") != std::string::npos; }));
  }
  void TearDown() override {
    if (started_) tmux("kill-server");
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string tmux(const std::string& args) { return run("tmux -L " + sock_ + " " + args + " 2>&1"); }
  void keys(const std::string& k) { tmux("send-keys -t t " + k); }
  // Typed text, sent literally.
  void text(const std::string& s) { tmux("send-keys -t t -l '" + s + "'"); }
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::string all = tmux("capture-pane -p -t t");
    size_t start = 0;
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
      rows.push_back(all.substr(start, nl - start));
    }
    return rows;
  }
  // Row r of the screen, as characters (the frame is drawn with wide UTF-8
  // sequences, so column positions are counted in code points).
  std::u32string row(int r) {
    const auto rows = screen();
    if (r >= static_cast<int>(rows.size())) return {};
    std::u32string out;
    const std::string& s = rows[static_cast<size_t>(r)];
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      out.push_back(cp);
      i += static_cast<size_t>(n);
    }
    return out;
  }
  // The ASCII text of row r from column c on, trailing blanks and the frame removed.
  std::string text_at(int r, int c) {
    std::u32string u = row(r);
    std::string out;
    for (size_t i = static_cast<size_t>(c); i < u.size() && i < 78; ++i) {
      out.push_back(u[i] < 0x80 ? static_cast<char>(u[i]) : '#');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  bool wait_for(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool wait_row(int r, int c, const std::string& want) {
    const bool ok = wait_for([&] { return text_at(r, c) == want; });
    if (!ok) ADD_FAILURE() << "row " << r << " shows '" << text_at(r, c) << "', want '" << want << "'";
    return ok;
  }
  int bells() {
    std::ifstream in(bells_);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }
  std::string cmd_line() { return text_at(3, 2); }

  fs::path dir_;
  std::string sock_, bells_;
  bool started_ = false;
};

TEST_F(ScriptScreenTmux, CommandHistoryInsertModeAndBell) {
  // The simulated handset answers at once: with no handset every main-loop
  // pass waits out the link time-outs of its polling before the next line.
  start("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\n");

  // A command with Enter: letters arrive in lower case, the result enters
  // the window's last line (row 23, column 4).
  text("PRINT \"Hello\"");
  ASSERT_TRUE(wait_row(3, 2, "print \"hello\""));
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "hello"));
  EXPECT_EQ(cmd_line(), "");

  // Insert mode: "print ide" with the cursor on "i" and Insert on gives
  // "print wide" (overwriting would give "print wde").
  text("print ide");
  ASSERT_TRUE(wait_row(3, 2, "print ide"));
  keys("Home Right Right Right Right Right Right Insert w");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "wide"));
  EXPECT_EQ(text_at(22, 4), "hello");

  // History: Up steps back, Down forward, Down past the newest is empty.
  keys("Up");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Up");
  ASSERT_TRUE(wait_row(3, 2, "print \"hello\""));
  keys("Down");
  ASSERT_TRUE(wait_row(3, 2, "print wide"));
  keys("Down");
  ASSERT_TRUE(wait_row(3, 2, ""));

  // The bell on a full line: 73 characters fit, the 74th rings and is dropped.
  // They are typed in pieces, as the key queue holds 63 keys.
  std::string full;
  while (full.size() < 73) {
    const std::string piece(std::min<size_t>(10, 73 - full.size()), 'a');
    full += piece;
    text(piece);
    ASSERT_TRUE(wait_row(3, 2, full));
  }
  EXPECT_EQ(bells(), 0);
  text("b");
  ASSERT_TRUE(wait_for([&] { return bells() == 1; }));
  EXPECT_EQ(cmd_line(), full);
}

TEST_F(ScriptScreenTmux, ScriptAgainstTheSimulatedHandset) {
  std::ofstream(dir_ / "t.scr") << "openlog \"t.txt\"\n"
                                   "poke byte 1000:0200 0xa5\n"
                                   "peek byte 1000:0200 1\n"
                                   "outp byte 0x1234 0x5a\n"
                                   "inp byte 0x1234\n"
                                   "inp dword 0x1234\n"
                                   "closelog\n";
  start("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port sim\nnav_port sim\n");
  text("run t.scr");
  keys("Enter");
  ASSERT_TRUE(wait_row(23, 4, "Can't do that kind of inp."));
  EXPECT_EQ(text_at(22, 4), "5A");
  EXPECT_EQ(text_at(21, 4), "Successful outp");
  EXPECT_EQ(text_at(20, 4), "A5");
  EXPECT_EQ(text_at(19, 4), "Successful poke");
  std::vector<std::string> transcript;
  ASSERT_TRUE(wait_for([&] {
    std::ifstream in(dir_ / "t.txt");
    transcript.clear();
    for (std::string l; std::getline(in, l);) transcript.push_back(l);
    return transcript.size() == 5;
  }));
  const std::vector<std::string> want = {"*Successful poke", "*A5 ", "*Successful outp", "*5A",
                                         "Can't do that kind of inp."};
  EXPECT_EQ(transcript, want);
}

}  // namespace

// For tests that drive kv as an operator does: kv in a detached 80 x 25 tmux
// pane of a tmux server of its own, keys sent with send-keys, the screen read
// back with capture-pane. Header only; tests include it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace tmux_pane {

// The standard output of a shell command.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

inline bool available() { return !run("command -v tmux").empty(); }

// Polls done until it holds or timeout_ms pass.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Row r from column c of a captured pane as ASCII: n code points (the
// frame's wide UTF-8 characters count one column each and show as '#'); with
// n < 0, up to column 78 with trailing blanks removed.
inline std::string text_in(const std::string& all, int r, int c, int n = -1) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    rows.push_back(all.substr(start, nl - start));
  }
  if (r >= static_cast<int>(rows.size())) return {};
  const int end = n < 0 ? 78 : c + n;
  std::string out;
  const std::string& s = rows[static_cast<size_t>(r)];
  int col = 0;
  for (size_t i = 0; i < s.size(); ++col) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    const size_t len = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
    if (col >= c && col < end) out.push_back(len == 1 ? static_cast<char>(ch) : '#');
    i += len;
  }
  if (n < 0) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

class pane {
 public:
  // Starts KV_BINARY_DIR "/kv" in dir, on the tmux server named socket.
  // An empty cell name file is put there unless one is: without it kv warns
  // at start over the key bar for a few seconds.
  void start(const std::string& socket, const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir / "kv_cell.nam")) std::ofstream(dir / "kv_cell.nam");
    start_shell(socket, dir, "tmux-256color", "");
  }
  // kv under the given TERM; with a tail, kv runs in a shell that then runs
  // the tail (the pane lives on after kv's exit, showing what it left).
  void start_shell(const std::string& socket, const std::filesystem::path& dir,
                   const std::string& term, const std::string& tail) {
    socket_ = socket;
    const std::string kv = "LANG=C.UTF-8 TERM=" + term + " " KV_BINARY_DIR "/kv";
    tmux("-f /dev/null new-session -d -x 80 -y 25 -s t -c '" + dir.string() + "' " +
         (tail.empty() ? "'" + kv + "'" : "\"" + kv + "; " + tail + "\""));
    tmux("set -g status off");
    started_ = true;
  }
  // The cursor's row in the pane.
  int cursor_row() { return std::atoi(tmux("display -p -t t '#{cursor_y}'").c_str()); }
  // Ends the tmux server and waits (up to 15 s) for the pane's process to
  // end: kv shuts down in order on the hang-up and writes its files in its
  // folder meanwhile, so a test's folder may only be removed after that.
  void stop() {
    if (!started_) return;
    const pid_t pid = static_cast<pid_t>(std::atoi(tmux("display -p -t t '#{pane_pid}'").c_str()));
    tmux("kill-server");
    started_ = false;
    if (pid > 0) wait_for([pid] { return kill(pid, 0) != 0; }, 15000);
  }
  std::string tmux(const std::string& args) {
    return run("tmux -L " + socket_ + " " + args + " 2>&1");
  }
  void keys(const std::string& k) { tmux("send-keys -t t " + k); }
  // Typed text, sent literally.
  void text(const std::string& s) { tmux("send-keys -t t -l '" + s + "'"); }
  std::string dump() { return tmux("capture-pane -p -t t"); }
  // Row r from column c as ASCII (see text_in).
  std::string text_at(int r, int c, int n = -1) { return text_in(dump(), r, c, n); }

 private:
  std::string socket_;
  bool started_ = false;
};

}  // namespace tmux_pane

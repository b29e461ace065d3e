// The terminal view on a real pty: a flush sends only the cells that changed,
// in one write to the terminal, and never waits for a terminal that does not
// read.
#include "platform/term_screen.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/term_cp437.h"

namespace {

// The write calls and bytes this process has made so far.
void own_writes(long* calls, long* bytes) {
  *calls = *bytes = -1;
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return;
  char key[32];
  long value = 0;
  while (std::fscanf(f, "%31s %ld", key, &value) == 2) {
    if (std::strcmp(key, "wchar:") == 0) *bytes = value;
    if (std::strcmp(key, "syscw:") == 0) *calls = value;
  }
  std::fclose(f);
}

struct flush_cost {
  long calls, bytes;
};

// In a child on the pty: opens the terminal screen and shows blank cells.
void open_blank_screen(uint8_t* cells) {
  setenv("TERM", "xterm-256color", 1);
  if (!term_screen_open()) _exit(2);
  for (int i = 0; i < 80 * 25; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = 0x07;
  }
  term_screen_flush(cells, 0, 26);
}

// In the child on the pty: the cost of a flush after each change.
[[noreturn]] void child(int report) {
  uint8_t cells[80 * 25 * 2];
  open_blank_screen(cells);
  auto set = [&](int col, int row, char ch) {
    cells[2 * (row * 80 + col)] = static_cast<uint8_t>(ch);
  };
  flush_cost cost[3];
  for (int step = 0; step < 3; ++step) {
    if (step == 1) set(10, 3, 'A');  // one cell
    if (step == 2) {                 // three places far apart
      set(2, 5, 'B');
      set(40, 12, 'C');
      set(70, 20, 'D');
    }
    long c0, b0, c1, b1;
    own_writes(&c0, &b0);
    term_screen_flush(cells, 0, 26);
    own_writes(&c1, &b1);
    cost[step] = {c1 - c0, b1 - b0};
  }
  term_screen_close(nullptr);
  if (write(report, cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) _exit(3);
  _exit(0);
}

// Runs child(report) on a 25 x 80 pty, drains the terminal, and reads size
// bytes of its report into out (with a deadline). Returns the bytes read.
size_t run_on_pty(void (*child_fn)(int report), void* out, size_t size, int* status) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return 0;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return 0;
  if (pid == 0) {
    close(pipe_fd[0]);
    child_fn(pipe_fd[1]);
  }
  close(pipe_fd[1]);
  size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got < size && std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{master, POLLIN, 0}, {pipe_fd[0], POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    char buf[4096];
    if (p[0].revents & POLLIN) (void)!read(master, buf, sizeof buf);
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(pipe_fd[0], static_cast<char*>(out) + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  if (got < size) kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  close(master);
  close(pipe_fd[0]);
  return got;
}

TEST(TermScreen, AFlushSendsOnlyTheChangedCellsInOneWrite) {
  flush_cost cost[3] = {};
  int status = 0;
  const size_t got = run_on_pty(child, cost, sizeof cost, &status);
  ASSERT_EQ(got, sizeof cost) << "child status " << status;
  // An update is written once into the memory file and once to the terminal.
  EXPECT_EQ(cost[0].calls, 0) << "nothing changed";
  EXPECT_EQ(cost[0].bytes, 0);
  EXPECT_EQ(cost[1].calls, 2) << "one cell";
  EXPECT_LT(cost[1].bytes, 2 * 64);
  EXPECT_EQ(cost[2].calls, 2) << "three cells";
  EXPECT_LT(cost[2].bytes, 2 * 3 * 64);
}

// In the child on the pty: a list of lines that scrolls up by one, twice (the
// second time with a row outside the list changed as well). After each flush
// the curses screen must hold exactly the cells. Reports 0 when it did, else
// 1 + the first row that differs.
[[noreturn]] void scrolling_child(int report) {
  setenv("TERM", "xterm-256color", 1);
  if (!term_screen_open()) _exit(2);
  uint8_t cells[80 * 25 * 2];
  auto fill_row = [&](int row, const char* text) {
    for (int c = 0; c < 80; ++c) {
      const char ch = c < static_cast<int>(std::strlen(text)) ? text[c] : ' ';
      cells[2 * (row * 80 + c)] = static_cast<uint8_t>(ch);
      cells[2 * (row * 80 + c) + 1] = 0x07;
    }
  };
  auto line_text = [](int n) { return "| message line " + std::to_string(n) + " |"; };
  for (int r = 0; r < 25; ++r) fill_row(r, r < 4 ? "header" : r > 22 ? "" : "");
  for (int r = 4; r <= 22; ++r) fill_row(r, line_text(r).c_str());
  auto shown_row = [&](int row) {
    for (int c = 0; c < 80; ++c) {
      cchar_t cc;
      if (mvin_wch(row, c, &cc) != OK) return false;
      wchar_t wc[CCHARW_MAX + 1] = {};
      attr_t attrs = 0;
      short pair = 0;
      getcchar(&cc, wc, &attrs, &pair, nullptr);
      if (wc[0] != static_cast<wchar_t>(cells[2 * (row * 80 + c)])) return false;
    }
    return true;
  };
  int result = 0;
  term_screen_flush(cells, 0, 26);
  for (int step = 1; step <= 2 && result == 0; ++step) {
    for (int r = 4; r < 22; ++r) std::memcpy(&cells[2 * r * 80], &cells[2 * (r + 1) * 80], 160);
    fill_row(22, line_text(22 + step).c_str());
    if (step == 2) fill_row(1, "header changed");
    term_screen_flush(cells, 0, 26);
    for (int r = 0; r < 25 && result == 0; ++r) {
      if (!shown_row(r)) result = 1 + r;
    }
  }
  term_screen_close(nullptr);
  if (write(report, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(3);
  _exit(0);
}

TEST(TermScreen, RowsThatMovedUpAreShownWhereTheyMoved) {
  int result = -1;
  int status = 0;
  const size_t got = run_on_pty(scrolling_child, &result, sizeof result, &status);
  ASSERT_EQ(got, sizeof result) << "child status " << status;
  EXPECT_EQ(result, 0) << "row " << result - 1 << " differs";
}

// In the child on the pty: rows of every glyph and every attribute, then a
// change in the middle of a row with cells left alone between its ends. After
// each flush every cell on the curses screen shows its glyph, cells of one
// attribute byte are rendered alike and cells of different ones differently.
// Reports 0 when they all do, else 1 + the first cell that does not.
[[noreturn]] void attribute_child(int report) {
  uint8_t cells[80 * 25 * 2];
  open_blank_screen(cells);
  auto check = [&]() {
    std::map<uint8_t, std::pair<attr_t, short>> rendering;
    std::map<std::pair<attr_t, short>, uint8_t> attr_of;
    for (int i = 0; i < 80 * 25; ++i) {
      cchar_t cc;
      if (mvin_wch(i / 80, i % 80, &cc) != OK) return 1 + i;
      wchar_t wc[CCHARW_MAX + 1] = {};
      attr_t attrs = 0;
      short pair = 0;
      getcchar(&cc, wc, &attrs, &pair, nullptr);
      if (wc[0] != static_cast<wchar_t>(kCp437Unicode[cells[2 * i]])) return 1 + i;
      const uint8_t attr = cells[2 * i + 1];
      const auto shown = std::make_pair(attrs & (A_BLINK | A_BOLD | A_REVERSE), pair);
      const auto [r, new_attr] = rendering.emplace(attr, shown);
      const auto [a, new_shown] = attr_of.emplace(shown, attr);
      if (r->second != shown || a->second != attr) return 1 + i;
    }
    return 0;
  };
  for (int i = 0; i < 320; ++i) {
    cells[2 * i] = static_cast<uint8_t>(i * 37);
    cells[2 * i + 1] = static_cast<uint8_t>(i);
  }
  term_screen_flush(cells, 0, 26);
  int result = check();
  if (result == 0) {
    for (int c = 10; c <= 20; ++c) {
      cells[2 * (5 * 80 + c)] = static_cast<uint8_t>('a' + c);
      cells[2 * (5 * 80 + c) + 1] = static_cast<uint8_t>(0x10 + c);
    }
    cells[2 * (5 * 80 + 70)] = 0xDB;
    cells[2 * (5 * 80 + 70) + 1] = 0x8C;
    term_screen_flush(cells, 0, 26);
    result = check();
  }
  term_screen_close(nullptr);
  if (write(report, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(3);
  _exit(0);
}

TEST(TermScreen, EveryCellShowsItsGlyphAndItsOwnAttribute) {
  int result = -1;
  int status = 0;
  const size_t got = run_on_pty(attribute_child, &result, sizeof result, &status);
  ASSERT_EQ(got, sizeof result) << "child status " << status;
  EXPECT_EQ(result, 0) << "cell " << result - 1 << " (row " << (result - 1) / 80 << ")";
}

// In the child on a pty whose other end reads nothing for a while: 200 full
// screens of changes, each flushed, then the report; then a marked screen,
// flushed on every poll of `go` until a byte arrives there.
int stall_go = -1;
[[noreturn]] void stalled_child(int report) {
  uint8_t cells[80 * 25 * 2];
  open_blank_screen(cells);
  for (int frame = 0; frame < 200; ++frame) {
    for (int i = 0; i < 80 * 25; ++i) {
      cells[2 * i] = static_cast<uint8_t>('A' + (i + frame) % 26);
      cells[2 * i + 1] = static_cast<uint8_t>(1 + (i + frame) % 15);
    }
    term_screen_flush(cells, 0, 26);
  }
  const int done = 1;
  if (write(report, &done, sizeof done) != static_cast<ssize_t>(sizeof done)) _exit(3);
  const char* mark = "FINAL-MARK";
  for (int c = 0; mark[c] != '\0'; ++c)
    cells[2 * (10 * 80 + 5 + c)] = static_cast<uint8_t>(mark[c]);
  for (int c = 0; c < 10; ++c) cells[2 * (10 * 80 + 5 + c) + 1] = 0x07;
  for (int polls = 0; polls < 1000; ++polls) {
    term_screen_flush(cells, 0, 26);
    pollfd p{stall_go, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) break;
  }
  term_screen_close(nullptr);
  _exit(0);
}

// A terminal that takes nothing must not hold the one who draws: flushes
// return while it reads nothing, and once it reads again it is brought up to
// the last screen.
TEST(TermScreen, ATerminalThatReadsNothingDoesNotHoldTheFlush) {
  int report[2], go[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go), 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    close(go[1]);
    stall_go = go[0];
    stalled_child(report[1]);
  }
  close(report[1]);
  close(go[0]);
  pollfd r{report[0], POLLIN, 0};
  const bool reported = poll(&r, 1, 10000) > 0 && (r.revents & POLLIN);
  EXPECT_TRUE(reported) << "a flush waited for the terminal";
  std::string seen;
  bool marked = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reported && !marked && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    marked = seen.find("FINAL-MARK") != std::string::npos;
    if (seen.size() > 20) seen.erase(0, seen.size() - 20);
  }
  EXPECT_TRUE(marked) << "the last screen did not reach the terminal";
  if (!reported || !marked) kill(pid, SIGKILL);
  (void)!write(go[1], "x", 1);
  // The rest, so that the child can leave.
  for (int i = 0; i < 100; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    if (read(master, buf, sizeof buf) <= 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  close(report[0]);
  close(go[1]);
}

}  // namespace

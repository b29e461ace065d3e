#include "platform/term_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/irq.h"
#include "platform/term_cp437.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kCells = kCols * kRows;

// PC colour index to curses colour (PC: blue is 1 and red 4; curses swaps them).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN* curses_screen = nullptr;
bool open_ok = false;
bool colours = false;
bool colours16 = false;  // 16 colours and 256 pairs: the PC palette exactly
bool pair_ready[257];
uint8_t shadow[kCells * 2];
bool shadow_valid = false;
bool too_small = false;
int shown_cursor_col = -1;
int shown_cursor_row = -1;
int cursor_shown = -1;           // the visibility last given to curs_set, -1 unknown
uint8_t last_cells[kCells * 2];  // the exit texts
std::atomic<bool> invalid{false};
std::atomic<void (*)()> wake_fn{nullptr};
// The graphics screen's half-block cells as last sent.
constexpr int kBlockPairs = 300;
std::vector<uint8_t> block_shadow;
bool block_pair_ready[256];
bool shadow_valid_blocks = false;

// The shell's terminal modes and the program's, taken when the terminal was
// opened (for a stop and for the way out).
termios shell_modes;
termios prog_modes;
bool have_modes = false;

// The terminal's output. ncurses writes each update into a memory file, and
// the bytes go on to the terminal through a descriptor of its own that never
// blocks: a terminal that reads slowly or not at all (a stalled connection, a
// slow line) must not hold the task that draws, and every task behind it,
// in a write. While bytes of an update are still waiting, later updates are
// not made; the cells that changed meanwhile go in the first one after.
int curses_fd = -1;  // the descriptor ncurses writes to
int term_out = -1;   // the terminal, opened again without blocking
std::string backlog;

// Sends as much of the backlog as the terminal takes now. True when nothing
// is left waiting.
bool send_backlog() {
  size_t done = 0;
  while (done < backlog.size()) {
    const ssize_t w = write(term_out, backlog.data() + done, backlog.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  backlog.erase(0, done);
  return backlog.empty();
}

// Moves what ncurses wrote into the backlog and sends as much of it as the
// terminal takes now. True when nothing is left waiting.
bool send_output() {
  if (term_out < 0) return true;
  const off_t n = lseek(curses_fd, 0, SEEK_CUR);
  if (n > 0) {
    const size_t had = backlog.size();
    backlog.resize(had + static_cast<size_t>(n));
    const ssize_t got = pread(curses_fd, backlog.data() + had, static_cast<size_t>(n), 0);
    backlog.resize(had + static_cast<size_t>(got > 0 ? got : 0));
    lseek(curses_fd, 0, SEEK_SET);
  }
  return send_backlog();
}

// At the end: the rest of the output, for as long as the terminal takes
// some of it every two seconds.
void send_all_output() {
  int idle_polls = 0;
  while (!send_output() && idle_polls < 20) {
    const size_t left = backlog.size();
    pollfd p{term_out, POLLOUT, 0};
    poll(&p, 1, 100);
    idle_polls = send_output() || backlog.size() < left ? 0 : idle_polls + 1;
  }
}

// ncurses leaves the shell's modes on the descriptor it writes to; with the
// memory file in its place they are given back here.
void leave_curses() {
  endwin();
  send_all_output();
  if (term_out >= 0 && have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes);
}

void restore_on_exit() {
  if (open_ok) {
    leave_curses();
    open_ok = false;
  }
}

// After ncurses has set the terminal up: its output goes to a memory file,
// and on to the terminal through a descriptor that does not block. Without
// either, ncurses keeps writing to the terminal itself.
void divert_output() {
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) return;
  const int out = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (out < 0) return;
  const int mem = memfd_create("kv-terminal", MFD_CLOEXEC);
  if (mem < 0 || dup3(mem, curses_fd, O_CLOEXEC) < 0) {
    close(out);
    if (mem >= 0) close(mem);
    return;
  }
  close(mem);
  term_out = out;
}

// For a stop (SIGTSTP) at interrupt level, where ncurses must not run: the
// strings that leave and enter the full-screen mode, taken when the terminal
// was opened.
std::string leave_ca;  // rmcup and cnorm
std::string enter_ca;  // smcup

std::string cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void on_signal(int signo) {
  if (signo == SIGTSTP) {
    if (!open_ok || !have_modes) return;
    write_all(leave_ca);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_modes);
    kill(getpid(), SIGSTOP);
    return;
  }
  if (signo == SIGCONT && open_ok && have_modes) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &prog_modes);
    write_all(enter_ca);
  }
  term_screen_invalidate();
}

short pair_of(uint8_t attr, attr_t* extra) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  *extra = (attr & 0x80) ? A_BLINK : A_NORMAL;
  if (colours16) {
    const int pair = 1 + fg + 16 * bg;
    if (!pair_ready[pair]) {
      init_pair(static_cast<short>(pair), static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)),
                kPcToCurses[bg]);
      pair_ready[pair] = true;
    }
    return static_cast<short>(pair);
  }
  if (fg & 8) *extra |= A_BOLD;
  if (!colours) {  // a monochrome terminal: a coloured background shows reversed
    if (bg != 0) *extra |= A_REVERSE;
    return 0;
  }
  const int pair = 1 + (fg & 7) + 8 * bg;
  if (pair >= COLOR_PAIRS) return 0;
  if (!pair_ready[pair]) {
    init_pair(static_cast<short>(pair), kPcToCurses[fg & 7], kPcToCurses[bg]);
    pair_ready[pair] = true;
  }
  return static_cast<short>(pair);
}

cchar_t cell_of(uint8_t ch, uint8_t attr) {
  wchar_t wc[2] = {static_cast<wchar_t>(kCp437Unicode[ch]), L'\0'};
  attr_t extra = A_NORMAL;
  const short pair = pair_of(attr, &extra);
  cchar_t cc;
  setcchar(&cc, wc, extra, pair, nullptr);
  return cc;
}

// Glyphs one column wide: a run of them goes to the curses screen as it is,
// in one call, where wadd_wch would measure and place each in turn.
bool narrow[256];
void find_narrow() {
  for (int ch = 0; ch < 256; ++ch)
    narrow[ch] = wcwidth(static_cast<wchar_t>(kCp437Unicode[ch])) == 1;
}

// Puts cells [from, to) of row r on the curses screen.
void put_run(const uint8_t* cells, int r, int from, int to) {
  cchar_t run[kCols];
  int n = 0;
  auto flush_run = [&](int end) {
    if (n > 0) mvadd_wchnstr(r, end - n, run, n);
    n = 0;
  };
  for (int c = from; c < to; ++c) {
    const int i = r * kCols + c;
    const uint8_t ch = cells[2 * i];
    if (narrow[ch]) {
      run[n++] = cell_of(ch, cells[2 * i + 1]);
      continue;
    }
    flush_run(c);
    const cchar_t cc = cell_of(ch, cells[2 * i + 1]);
    mvadd_wch(r, c, &cc);
  }
  flush_run(to);
}

void read_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
}

const uint8_t* row_of(const uint8_t* cells, int r) { return cells + 2 * r * kCols; }

bool same_row(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 2 * kCols) == 0; }

// Rows that moved up by one since the last flush (a list that scrolls as a
// line is added, the messages screen's) are scrolled on the curses screen
// rather than put again cell by cell. Returns the row at the bottom of the
// scrolled block, whose cells are all to be put, or -1 when nothing moved.
int scroll_moved_rows(const uint8_t* cells) {
  constexpr int kMinRows = 3;  // fewer moved rows are cheaper to put
  int best_top = 0, best_len = 0;
  for (int r = 0; r + 1 < kRows;) {
    int len = 0;
    while (r + len + 1 < kRows && same_row(row_of(cells, r + len), row_of(shadow, r + len + 1)) &&
           !same_row(row_of(cells, r + len), row_of(shadow, r + len)))
      ++len;
    if (len > best_len) {
      best_top = r;
      best_len = len;
    }
    r += len + 1;
  }
  if (best_len < kMinRows) return -1;
  const int bottom = best_top + best_len;  // the new row of the block
  wsetscrreg(stdscr, best_top, bottom);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, 1);
  scrollok(stdscr, FALSE);
  wsetscrreg(stdscr, 0, getmaxy(stdscr) - 1);
  std::memmove(shadow + 2 * best_top * kCols, shadow + 2 * (best_top + 1) * kCols,
               size_t{2} * kCols * static_cast<size_t>(best_len));
  return bottom;
}

}  // namespace

bool term_screen_open() {
  if (open_ok) return true;
  if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) return false;
  have_modes = tcgetattr(STDIN_FILENO, &shell_modes) == 0;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // A stop reaches interrupt level through its signal descriptor (on_signal).
  // With a handler of ours in place ncurses installs none of its own, and so
  // does not swap the SIGTSTP disposition twice on every update. Not SIG_IGN:
  // an ignored stop would never reach the descriptor.
  struct sigaction tstp {};
  if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_DFL) {
    tstp.sa_handler = [](int) {};
    sigemptyset(&tstp.sa_mask);
    tstp.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &tstp, nullptr);
  }
  find_narrow();
  // ncurses writes to a descriptor of its own, the terminal's until it is set
  // up (divert_output).
  curses_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  std::FILE* curses_out = curses_fd >= 0 ? fdopen(curses_fd, "w") : nullptr;
  if (curses_out == nullptr) return false;
  curses_screen = newterm(nullptr, curses_out, stdin);
  if (curses_screen == nullptr) return false;
  set_term(curses_screen);
  // Keys are read at interrupt level, not by ncurses: an update need not poll
  // the terminal's input for typeahead (several polls per update otherwise).
  typeahead(-1);
  raw();
  noecho();
  nonl();
  // Ctrl-C still interrupts (SIGINT: the orderly shutdown); Ctrl-Z and the quit
  // character are keys of the screens, not job control.
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_lflag |= ISIG;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
    def_prog_mode();
  }
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors()) {
    colours = start_color() == OK;
    colours16 = colours && COLORS >= 16 && COLOR_PAIRS >= 257;
  }
  // Until a screen has been through endwin once, ncurses writes its output
  // out after every cursor move, so an update of n places costs n + 1
  // writes. One endwin and refresh here, before anything is shown, make each
  // later update a single write.
  endwin();
  refresh();
  have_modes = have_modes && tcgetattr(STDIN_FILENO, &prog_modes) == 0;
  leave_ca = cap("rmcup") + cap("cnorm");
  enter_ca = cap("smcup");
  divert_output();
  open_ok = true;
  shadow_valid = false;
  platform_on_exit(restore_on_exit);
  irq_add_signal(SIGWINCH, on_signal);
  irq_add_signal(SIGCONT, on_signal);
  irq_add_signal(SIGTSTP, on_signal);
  return true;
}

bool term_screen_is_open() { return open_ok; }

void term_screen_invalidate() {
  invalid = true;
  if (auto fn = wake_fn.load()) fn();
}

void term_screen_set_wake(void (*wake)()) { wake_fn = wake; }

void term_screen_bell() {
  if (!open_ok) return;
  beep();
  send_output();
}

void term_screen_flush(const uint8_t* cells, int cursor_col, int cursor_row) {
  if (!open_ok) return;
  if (!send_backlog()) return;  // the terminal has not taken the last update yet
  if (invalid.exchange(false)) {
    read_size();
    shadow_valid = false;
    clearok(curscr, TRUE);
  }
  if (shadow_valid_blocks) {  // back from the graphics screen
    shadow_valid_blocks = false;
    erase();
  }
  if (LINES < kRows || COLS < kCols) {
    if (!too_small) {
      erase();
      mvaddnstr(0, 0, kTermTooSmall, COLS);
      curs_set(0);
      refresh();
      send_output();
      too_small = true;
    }
    shadow_valid = false;
    return;
  }
  if (too_small) {
    erase();
    too_small = false;
  }
  bool changed = false;
  const int fresh_row = shadow_valid ? scroll_moved_rows(cells) : -1;
  if (fresh_row >= 0) changed = true;
  for (int r = 0; r < kRows; ++r) {
    const int row_start = r * kCols;
    const bool known = shadow_valid && r != fresh_row;
    if (known && std::memcmp(shadow + 2 * row_start, cells + 2 * row_start, 2 * kCols) == 0)
      continue;
    // Each stretch of changed cells in one run (a whole row when unknown).
    const uint8_t* now = cells + 2 * row_start;
    const uint8_t* was = shadow + 2 * row_start;
    auto differs = [&](int c) {
      return !known || now[2 * c] != was[2 * c] || now[2 * c + 1] != was[2 * c + 1];
    };
    for (int c = 0; c < kCols;) {
      if (!differs(c)) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < kCols && differs(end)) ++end;
      put_run(cells, r, c, end);
      std::memcpy(shadow + 2 * (row_start + c), now + 2 * c,
                  size_t{2} * static_cast<size_t>(end - c));
      c = end;
    }
    changed = true;
  }
  if (!shadow_valid) cursor_shown = -1;  // after a redraw in full, say it again
  shadow_valid = true;
  if (changed || cursor_col != shown_cursor_col || cursor_row != shown_cursor_row) {
    const int visible = cursor_row < kRows && cursor_col >= 0 && cursor_col < kCols ? 1 : 0;
    if (visible != cursor_shown) {
      curs_set(visible);
      cursor_shown = visible;
    }
    if (visible) {
      move(cursor_row, cursor_col);
    } else {
      move(kRows - 1, 0);
    }
    shown_cursor_col = cursor_col;
    shown_cursor_row = cursor_row;
    refresh();
    send_output();
  }
}

bool term_screen_invalid() { return invalid.load(); }

bool term_screen_size(int* cols, int* rows) {
  if (!open_ok) return false;
  if (invalid.exchange(false)) {
    read_size();
    clearok(curscr, TRUE);
    block_shadow.clear();
  }
  *cols = COLS;
  *rows = LINES;
  return true;
}

void term_screen_blocks(const uint8_t* cells, int cols, int rows, const char* note) {
  if (!open_ok) return;
  if (!send_backlog()) return;  // the terminal has not taken the last picture yet
  if (!shadow_valid_blocks) {
    erase();
    block_shadow.clear();
  }
  shadow_valid = false;  // the text screen is drawn again in full afterwards
  shadow_valid_blocks = true;
  const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  if (block_shadow.size() != n) block_shadow.assign(n, 0xFF);
  // 16 x 16 colour pairs after the text screen's when the terminal has them,
  // else the text screen's pairs (8 background colours).
  const bool wide = colours && COLORS >= 16 && COLOR_PAIRS >= kBlockPairs + 256;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const size_t i = static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
      if (block_shadow[i] == cells[i]) continue;
      block_shadow[i] = cells[i];
      const int top = cells[i] & 15, bottom = cells[i] >> 4;
      wchar_t wc[2] = {L'\u2580', L'\0'};
      attr_t extra = A_NORMAL;
      short pair = 0;
      if (wide) {
        pair = static_cast<short>(kBlockPairs + top + 16 * bottom);
        if (!block_pair_ready[top + 16 * bottom]) {
          init_pair(pair, static_cast<short>(kPcToCurses[top & 7] + (top & 8)),
                    static_cast<short>(kPcToCurses[bottom & 7] + (bottom & 8)));
          block_pair_ready[top + 16 * bottom] = true;
        }
      } else {
        pair = pair_of(static_cast<uint8_t>(top | ((bottom & 7) << 4)), &extra);
      }
      cchar_t cc;
      setcchar(&cc, wc, extra, pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
  if (note != nullptr && note[0] != '\0' && rows < LINES) mvaddnstr(rows, 0, note, COLS);
  curs_set(0);
  refresh();
  send_output();
}

void term_screen_close(const uint8_t* cells) {
  if (!open_ok) return;
  // A terminal without an alternate screen (linux, vt100) would keep the last
  // screen: clear it and leave the cursor on the bottom line for the shell.
  erase();
  move(LINES - 1, 0);
  refresh();
  leave_curses();
  open_ok = false;
  if (cells == nullptr) return;
  std::memcpy(last_cells, cells, sizeof last_cells);
  // The rows that hold text, trailing blanks dropped, as UTF-8.
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    int end = kCols;
    while (end > 0 && (last_cells[2 * (r * kCols + end - 1)] == ' ' ||
                       last_cells[2 * (r * kCols + end - 1)] == 0))
      --end;
    if (end == 0) continue;
    for (int c = 0; c < end; ++c) {
      const uint16_t u = kCp437Unicode[last_cells[2 * (r * kCols + c)]];
      if (u < 0x80) {
        out += static_cast<char>(u);
      } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    out += '\n';
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

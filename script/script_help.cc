// HELP: the command list, one command's usage, the NV item names, and the NV
// help files.
#include <cstdio>
#include <cstring>

#include "script/act_all.h"
#include "script/kvscript.h"
#include "script/parse_tables.h"

namespace {

inline constexpr int kCmdsPerPage = 10;
inline constexpr int kNamesPerPage = 20;
// The first page is shorter because four texts already precede the file's lines: the usage, the
// help, a blank and the ITEMS heading. Together with these 16 they make 20, the size of a later
// page.
inline constexpr int kFileFirstPage = 16;
inline constexpr int kFilePage = 20;
inline constexpr size_t kHelpLineLen = 74;

constexpr const char* kDipswLines[] = {
    "BIT0: on => Voice tx full rate, off => full to 1/8 rate",
    "BIT1: Sounder Mode",
    "BIT2: TX power on in ACQ and Sync",
    "BIT3: on => Rev lnk PWR CTL disabled, off => enabled",
    "BIT4: on => Fwd link Punturing disabled, off => enabled",
    "BIT5: on => Fwd link Scrambling disabled, off => enabled",
    "BIT6: Reverse Link Bozo mode",
    "BIT7: on => IF loopback",
    "BIT8: on => Slotted mode Off",
};

void show_command(size_t i) {
  script_disp(cmd_tab[i].usage, kColHelp);
  script_disp(cmd_tab[i].help, kColHelp);
}

void show_all_commands() {
  for (size_t i = 0; i < kCmdCount; ++i) {
    show_command(i);
    // The second condition avoids a pause with nothing left to show: 20 commands would pause once,
    // after the 10th, and not after the last.
    if ((i + 1) % kCmdsPerPage == 0 && i + 1 < kCmdCount) act_pause();
  }
}

void show_nv_names() {
  const size_t n = kw_nv_count();
  for (size_t i = 0; i < n; ++i) {
    script_disp(kw_nv_name(i), kColHelp);
    if ((i + 1) % kNamesPerPage == 0 && i + 1 < n) act_pause();
  }
}

// Lines of at most 74 characters; a longer line comes in pieces.
bool read_help_line(FILE* f, char* line) {
  // fgets counts the terminator in its size, hence the one extra, and keeps the newline when it
  // fits.
  return fgets(line, static_cast<int>(kHelpLineLen + 1), f) != nullptr;
}

void show_nv_file(const char* path) {
  script_disp(" ", kColHelp);
  script_disp("--ITEMS--", kColHelp);
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    script_disp("Couldn't open NV help file", kColWarning);
    return;
  }
  char line[kHelpLineLen + 1];
  char next[kHelpLineLen + 1];
  bool have = read_help_line(f, line);
  int shown = 0;
  int page = kFileFirstPage;
  while (have) {
    // Reading one line ahead tells whether the line being shown is the last, so a file never ends
    // on a pause. A file of 40 lines pauses after 16 and 36; one of 36 lines pauses only after 16.
    // Each piece of an overlong line counts as a line.
    const bool more = read_help_line(f, next);
    script_disp(line, kColHelp);
    if (++shown == page && more) {
      act_pause();
      shown = 0;
      page = kFilePage;
    }
    memcpy(line, next, sizeof line);
    have = more;
  }
  fclose(f);
}

}  // namespace

void act_help(const char* text, int index) {
  // A negative index means that the text named no command: it is then empty, the topic NV, or
  // unknown.
  if (index < 0) {
    if (text[0] == 0) {
      show_all_commands();
    } else if (kw_equal(text, "NV")) {
      show_nv_names();
    } else {
      script_disp("No help on THAT topic!", kColWarning);
    }
    return;
  }
  if (static_cast<size_t>(index) >= kCmdCount) return;
  show_command(static_cast<size_t>(index));
  // The extra texts are chosen by the table's name and not by index, so reordering cmd_tab does
  // not disturb them.
  const char* name = cmd_tab[index].name;
  if (strcmp(name, "NV_READ") == 0) {
    show_nv_file("nvread.hlp");
  } else if (strcmp(name, "NV_WRITE") == 0) {
    show_nv_file("nvwrite.hlp");
  } else if (strcmp(name, "DIPSW") == 0) {
    script_disp(" ", kColHelp);
    for (const char* l : kDipswLines) script_disp(l, kColHelp);
  }
}

/*
 * Saves the text screen to a numbered file. The capture probes names in rising order until one
 * cannot be opened for reading, then copies the cells out row by row. Its messages go through a
 * replaceable function pointer that falls back to the script screen.
 */
#include "screen/pscreen.h"

#include <cstdio>

#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"
#include "script/kvscript.h"

namespace {

void to_script_screen(const char* text, int colour) {
  script_disp(text, static_cast<uint8_t>(colour));
}

pscreen_report_fn report = to_script_screen;

void say(const char* text, int colour) {
  if (report) report(text, colour);
}

}  // namespace

void pscreen_set_report(pscreen_report_fn fn) { report = fn ? fn : to_script_screen; }

int file_exists(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

void print_screen(int) {
  if (cur_scrn_g == kScrTa) return;
  char name[16];
  int n = 0;
  for (; n <= 998; ++n) {
    std::snprintf(name, sizeof name, "SCREEN.%03d", n);
    if (!file_exists(name)) break;
  }
  char text[80];
  // n gets to 999 only when every name is taken; name then still holds SCREEN.998.
  if (n > 998) {
    std::snprintf(text, sizeof text, "Error: Too many screen capture files!  %s", name);
    say(text, 4);
    return;
  }
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return;
  std::snprintf(text, sizeof text, "Screen capture file generated: %s", name);
  say(text, 6);
  char row[kScrCols + 1];
  for (int r = 0; r < kScrRows; ++r) {
    for (int c = 0; c < kScrCols; ++c) {
      const uint8_t ch = scr_at(c, r).ch;
      row[c] = ch == 0 ? ' ' : static_cast<char>(ch);
    }
    // The line feed fills the last byte and no terminator is needed, since fwrite takes all 81
    // bytes by size.
    row[kScrCols] = '\n';
    std::fwrite(row, 1, sizeof row, f);
  }
  std::fclose(f);
}

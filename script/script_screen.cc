/*
 * Connects the command language to the display. script_screen_bind installs the functions here as
 * hooks; when the language reports a change, they update the field's data and draw it only while
 * the script screen is the current one. Keys travel the other way, from the command line's field
 * through script_func to the editor. The pause banner is the exception: it saves and restores a
 * row of the display without asking which screen is up.
 */
#include "script/script_screen.h"

#include <cstring>

#include "core/kv.h"
#include "core/kv_keys.h"
#include "platform/term_screen.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"
#include "screen/kv_scr.h"
#include "script/kvscript.h"
#include "script/script_edit.h"
#include "script/script_hooks.h"

namespace {

inline constexpr int kBannerRow = 2;
inline constexpr int kBannerColumn = 22;
inline constexpr uint8_t kBannerAttr = 0xCF;
inline constexpr int kMarkColumn = 1;
inline constexpr int kMarkRow = 3;
inline constexpr uint8_t kMarkAttrOn = 0x0E;
inline constexpr uint8_t kMarkAttrOff = 0x00;

scr_cell saved_row[kScrCols];

bool shown() { return cur_scrn_g == kScrScript; }

void window_changed() {
  for (int i = 0; i < kWinLines; ++i) {
    // Text and colour are set even while another screen is up, so that a later draw of the field
    // has the current line.
    script_line_fields[i].data = scr_ptr(script_win_text[i]);
    script_line_fields[i].vattr = script_win_attr[i];
    if (shown()) scr_vary_draw(&script_line_fields[i]);
  }
}

void cmd_line_changed() {
  if (shown()) scr_vary_draw(&fld_cmd_line);
}

void cursor(int column, int row) {
  if (shown()) scr_cursor(column, row);
}

void insert_mark(bool on) {
  // Hiding draws the same letter with attribute 0x00, whose foreground and background are equal,
  // so it cannot be seen.
  if (shown()) scr_draw(kMarkColumn, kMarkRow, on ? kMarkAttrOn : kMarkAttrOff, "I");
}

void echo_indicator(const char* text, uint8_t attr) {
  std::strncpy(cmd_display_txt, text, sizeof cmd_display_txt - 1);
  cmd_display_txt[sizeof cmd_display_txt - 1] = 0;
  fld_cmd_display.vattr = attr;
  if (shown()) scr_vary_draw(&fld_cmd_display);
}

// Calls must alternate, starting with true: there is one saved row, and a second true would save
// the banner itself.
void pause_banner(bool on) {
  scr_cell* row = VIDEO + kBannerRow * kScrCols;
  if (on) {
    std::memcpy(saved_row, row, sizeof saved_row);
    scr_draw(kBannerColumn, kBannerRow, kBannerAttr, " Paused!  Press Any Key to Continue ");
  } else {
    std::memcpy(row, saved_row, sizeof saved_row);
    // The copy back goes straight into VIDEO, past the drawing functions, so the display has to be
    // told of it.
    disp_touch();
  }
}

TCB_TYP* the_key_task() { return &key_task; }

}  // namespace

int script_func(int event, scr_field_type*, uintptr_t key) {
  if (event == kScrOpKey) script_edit_key(static_cast<int>(key));
  return 0;
}

void script_screen_bind() {
  script_view.window_changed = window_changed;
  script_view.cmd_line_changed = cmd_line_changed;
  script_view.cursor = cursor;
  script_view.insert_mark = insert_mark;
  script_view.echo_indicator = echo_indicator;
  script_view.bell = term_screen_bell;
  script_view.pause_banner = pause_banner;
  script_env.key_task = the_key_task;
  fld_cmd_line.data = scr_ptr(cmd_line_str);
  fld_cmd_line.action = script_func;
  // Comes last, so that any change reported while the window is set up already reaches the hooks
  // above.
  script_win_init();
}

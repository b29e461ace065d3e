/*
 * Turns keys into screen changes and holds the table that ties keys to their handlers. scr_func
 * hands a key to switch_once, which deals with it and returns either a further key to handle or 0
 * to stop. The analyzer and the credits need the whole display, so they run between take_display
 * and give_display, which exchange signals with main_task. Optional modules plug in through
 * kv_key_hooks, where a null entry means there is none.
 */
#include "core/kv_keys.h"

#include <cstring>

#include "core/kv.h"
#include "core/settings.h"
#include "log/kvlogint.h"
#include "log/xms_log.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_kbd.h"
#include "screen/kv_mark.h"
#include "screen/kv_msg.h"
#include "screen/kv_stat.h"
#include "screen/pscreen.h"
#include "script/kv_dipsw.h"
#include "script/kv_parm.h"
#include "script/kvscript.h"
#include "script/script_edit.h"

// Starts with all entries null. call() skips a null entry; tempo_func and credits_func are tested
// in switch_once, as each has its own fallback.
kv_key_hooks_type kv_key_hooks = {};

namespace {

void call(void (*fn)()) {
  if (fn) fn();
}

constexpr uint16_t kSigHandover = 0x0800;

// Screen 16 with its see-through area in camera mode, else screen 6.
void show_status_screen() {
  if (stat_camera) {
    key_scr(kScrStatusCam);
    draw_stat_seethru();
  } else {
    key_scr(kScrStatus);
  }
  stat_clear_neighs();
}

// The whole display for the keyboard task: the main loop parks itself.
void take_display() {
  // The own signal is cleared before main_task is woken. The other way round, a quick answer could
  // be wiped out and the wait would not end.
  vek_clr_sigs(vek_self(), kSigHandover);
  vek_set_sigs(&main_task, kSigHandover);
  vek_wait(kSigHandover);
}

// The same exchange as take_display, with nothing in the signal to tell them apart, so each take
// needs its give on every way out.
void give_display() {
  vek_clr_sigs(vek_self(), kSigHandover);
  vek_set_sigs(&main_task, kSigHandover);
  vek_wait(kSigHandover);
}

void select(uint8_t scrn) {
  // Does nothing when the screen is already current; cases that must redraw regardless call
  // key_scr directly.
  if (cur_scrn_g != scrn) key_scr(scrn);
}

void show_indicator(char* text, scr_field_type& f, bool on, const char* on_txt,
                    const char* off_txt) {
  // There is no length check: text must hold the longest string passed, "OFF  ", with its NUL, 6
  // bytes. The padding lets "ON" cover an old "OFF".
  std::strcpy(text, on ? on_txt : off_txt);
  f.vattr = on ? 0x0F : 0x07;
}

// The credits reached by Alt-F2 from the analyzer help, unless a module
// brings its own: a short about screen, left by any key.
uint16_t credits_screen() {
  scr_clear();
  scr_draw(30, 8, 0x0B, "K A V R I N");
  scr_draw(14, 11, 0x07, "Engineering console for dual-mode CDMA / AMPS handsets");
  scr_draw(22, 13, 0x07, "Status, logging, messages, NV items,");
  scr_draw(22, 14, 0x07, "scripts and the temporal analyzer");
  scr_draw(28, 18, 0x0E, "Press any key to go on");
  return key_wait_raw();
}

// One case of the switch; returns the next key to handle, or 0.
uint16_t switch_once(uint16_t key) {
  // F8 is left out because its screen has a command line and places the cursor itself.
  if (key != kKeyF8) scr_cursor(0, kScrCursorHidden);
  // clang-format off
  switch (key) {
    case kKeyF1: select(kScrHelp); return 0;
    case kKeyF2: {
      if (kv_key_hooks.tempo_func == nullptr) return kKeyTaHelp;  // no analyzer: its help
      cur_scrn_g = kScrTa;
      take_display();
      call(kv_key_hooks.get_ta_options);
      uint16_t next = kv_key_hooks.tempo_func();
      call(kv_key_hooks.save_ta_options);
      give_display();
      // F1 pressed inside the analyzer leads to the analyzer's help, not to the general help
      // screen.
      if (next == kKeyF1) next = kKeyTaHelp;
      return next;
    }
    case kKeyF3: {
      show_indicator(msg_log_txt, fld_msg_log, msg_save_status_on() != 0, "ON  ", "OFF ");
      select(kScrMsgs);
      msg_level_show();
      return 0;
    }
    case kKeyF4:
      select(kScrMain);
      fld_mobile_msgs.vattr = 0;
      return 0;
    case kKeyF5:
      log_mask_func(kScrOpPoll, &fld_log_mask, log_mask_g);
      select(kScrLog);
      return 0;
    case kKeyF6: {
      if (cur_scrn_g == kScrVideo) return 0;
      key_scr(kScrVideo);
      char blanks[79];
      // 78 blanks fill columns 1 to 78, and one more byte holds the NUL.
      std::memset(blanks, ' ', 78);
      blanks[78] = '\0';
      for (int r = 2; r <= 23; ++r) scr_draw(1, r, 0x60, blanks);
      return 0;
    }
    case kKeyF7: select(kScrMarkov); return 0;
    case kKeyF8: {
      select(kScrScript);
      show_indicator(cmd_display_txt, fld_cmd_display, disp_flag, "ON  ", "OFF  ");
      script_cmd_line_clear();  // the 73-character command line, blank
      script_show_insert_mark();
      scr_cursor(2, 3);
      return 0;
    }
    case kKeyF9:
      log_queue_status = 1;
      if (cur_scrn_g != kScrStatus && cur_scrn_g != kScrStatusCam) {
        stat_clear_neighs();
        call(kv_key_hooks.get_ta_options);
        show_status_screen();
      }
      return 0;
    case kKeyCtrlF10:
      // With logname set and a log that is not empty, the first Ctrl-F10 only opens the name
      // screen; pressed again there, it fails this test and goes on to quit_func.
      if (logname && cur_scrn_g != kScrLogName && log_size() != 0) {
        key_scr(kScrLogName);
        return 0;
      }
      quit_func(key);
    case kKeyAltF2: {
      if (log_active) return 0;
      take_display();
      const uint16_t next = kv_key_hooks.credits_func ? kv_key_hooks.credits_func() : credits_screen();
      give_display();
      cur_scrn_g = kScrTaHelp;
      return next;
    }
    case kKeyAltF3:
      dipsw_enter();
      select(kScrDipsw);
      return 0;
    case kKeyAltF4: select(kScrParmTraffic); return 0;
    case kKeyAltF5: select(kScrParmPage); return 0;
    case kKeyAltF6: select(kScrParmMux2); return 0;
    case kKeyAltF7: select(kScrParmMux2Sec); return 0;
    case kKeyTaHelp: key_scr(kScrTaHelp); return 0;  // also after the credits, which leave 8 current
    default: select(kScrMain); return 0;
  }
  // clang-format on
}

}  // namespace

void scr_func(int key) {
  // For example, F2 without an analyzer returns kKeyTaHelp, the next round draws that help and
  // returns 0, and the loop ends.
  auto next = static_cast<uint16_t>(key);
  while (next != 0) next = switch_once(next);
}

void draw_stat_seethru() {
  char blanks[71];
  std::memset(blanks, ' ', 70);
  blanks[70] = '\0';
  for (int r = 2; r <= 11; ++r) scr_draw(1, r, 0x60, blanks);
}

void freeze_func(int) {
  scr_cell saved[kScrCols];
  // The banner overwrites part of row 2, so the whole row is saved first and copied back
  // afterwards.
  std::memcpy(saved, &VIDEO[2 * kScrCols], sizeof saved);
  scr_draw(22, 2, 0xCF, " Paused!  Press Any Key to Continue ");
  msg_pause = 1;
  // Keys typed before the pause are dropped, or one of them would end it at once.
  kbd_flush();
  key_wait_raw();
  std::memcpy(&VIDEO[2 * kScrCols], saved, sizeof saved);
  disp_touch();
  msg_pause = 0;
}

void stat_cam_func(int) {
  call(kv_key_hooks.get_ta_options);
  stat_camera = stat_camera ? 0 : 1;
  call(kv_key_hooks.save_ta_options);
  show_status_screen();
}

using H = kv_key_hooks_type;

// The first column is the screen a key belongs to, with 0 for keys not tied to one, so 'C' can
// mean something different on screens 3, 6 and 7. The row with the null function marks the end and
// must stay last.
const key_map_type main_key_map[] = {
    {0, kKeyCtrlF10, scr_func},
    {0, kKeyAltL, kv_log},
    {0, kKeyCtrlL, log_clr_func},
    {0, kKeyAltP, freeze_func},
    {0, kKeyAltF3, scr_func},
    {22, 'S', dipsw_status_key},
    {0, kKeyF1, scr_func},
    {0, kKeyF2, scr_func},
    {0, kKeyF3, scr_func},
    {0, kKeyF4, scr_func},
    {0, kKeyF5, scr_func},
    {0, kKeyF6, scr_func},
    {0, kKeyF7, scr_func},
    {0, kKeyF8, scr_func},
    {0, kKeyF9, scr_func},
    {0, kKeyAltF4, scr_func},
    {0, kKeyAltF5, scr_func},
    {0, kKeyAltF6, scr_func},
    {0, kKeyAltF7, scr_func},
    {0, kKeyCtrlP, print_screen},
    {7, 'C', mark_reset},
    {3, 'C', err_clear},
    {3, '+', msg_level},
    {3, '-', msg_level},
    {3, kKeyAltS, msg_save_setting},
    {3, kKeyAltN, msg_save_new_file},
    {21, '+', disp_flag_key},
    {21, kKeyAltX, clr_script_scr_key},
    {21, kKeyCtrlB, break_script_key},
    {6, 'C', stat_cam_func},
    {16, 'C', stat_cam_func},
    {8, kKeyAltF2, scr_func},
    {25, 'C', parm_reset_key},
    {24, 'C', parm_reset_key},
    {27, 'C', parm_reset_key},
    {28, 'C', parm_reset_key},
    {0, 0, nullptr},
};

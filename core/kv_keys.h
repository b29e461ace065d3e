// The global key map and the screen handling that runs in the keyboard task:
// screen switching on the function keys, the freeze and the status screen's
// camera mode.
#pragma once

#include <cstdint>

#include "screen/kv_key.h"

extern const key_map_type main_key_map[];

void scr_func(int key);
void freeze_func(int key);
void stat_cam_func(int key);
void draw_stat_seethru();

// What the screen switch needs from modules that may not be present. Each
// hook is optional; an absent one is skipped (its step does nothing).
struct kv_key_hooks_type {
  // Key map handlers of other modules.
  key_handler dipsw_status_set, mark_reset, err_clear, msg_level,
      msg_save_setting, msg_save_new_file, disp_flag_func, clr_script_scr_func,
      break_script_func, parm_reset;
  // F2: the temporal analyzer; returns the key that ended it.
  uint16_t (*tempo_func)();
  // Alt-F2 on the analyzer help: the credits; returns the key that ended them
  // (a built-in about screen when absent).
  uint16_t (*credits_func)();
  void (*get_ta_options)();
  void (*save_ta_options)();
  int (*msg_save_status)();  // F3: message log open
  void (*msg_level_show)();  // F3: the level field's text and colour
  int (*disp_flag)();        // F8: script echo on
  void (*clear_neighs)();      // F9 and C: empty the pilot list
  void (*dipsw_enter)();       // Alt-F3: read and show the DIP switch mask
};
extern kv_key_hooks_type kv_key_hooks;

// The key that F1 becomes when the analyzer returns it: the analyzer help.
inline constexpr uint16_t kKeyTaHelp = 0xFFFE;

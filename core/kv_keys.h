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

// What the screen switch needs from the module that is not in the program
// yet (the temporal analyzer). Each hook is optional; an absent one is
// skipped (its step does nothing). Everything else is called directly.
struct kv_key_hooks_type {
  // F2: the temporal analyzer; returns the key that ended it.
  uint16_t (*tempo_func)();
  // Alt-F2 on the analyzer help: the credits; returns the key that ended them
  // (a built-in about screen when absent).
  uint16_t (*credits_func)();
  void (*get_ta_options)();
  void (*save_ta_options)();
};
extern kv_key_hooks_type kv_key_hooks;

// The key that F1 becomes when the analyzer returns it: the analyzer help.
inline constexpr uint16_t kKeyTaHelp = 0xFFFE;

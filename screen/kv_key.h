// The keyboard task: reads keys while repainting the current screen's field
// values, dispatches the global key map, moves between editable fields and
// edits them (kv_edit.cc).
//
// Signals of the key task: 0x0100 a key was queued or another task redrew
// the screen; 0x0200 the refresh timer (the screen is repainted at least 20
// times a second).
#pragma once

#include <cstdint>

#include "core/vek.h"
#include "screen/kv_scr.h"

// Key codes: a character (lower case arrives as upper case), or 256 + the PC
// scan code of an extended key.
// clang-format off
enum : uint16_t {
  kKeyCtrlA = 1, kKeyCtrlB = 2, kKeyCtrlD = 4, kKeyBackspace = 8, kKeyTab = 9, kKeyCtrlL = 12,
  kKeyEnter = 13, kKeyCtrlP = 16, kKeyCtrlR = 18, kKeyCtrlW = 23, kKeyCtrlZ = 26, kKeyEsc = 27,
  kKeyCtrlBackspace = 127,
  kKeyShiftTab = 271, kKeyAltP = 281, kKeyAltS = 287, kKeyAltL = 294, kKeyAltX = 301,
  kKeyAltN = 305, kKeyF1 = 315, kKeyF2 = 316, kKeyF3 = 317, kKeyF4 = 318, kKeyF5 = 319,
  kKeyF6 = 320, kKeyF7 = 321, kKeyF8 = 322, kKeyF9 = 323, kKeyF10 = 324, kKeyHome = 327,
  kKeyUp = 328, kKeyPgUp = 329, kKeyLeft = 331, kKeyRight = 333, kKeyEnd = 335, kKeyDown = 336,
  kKeyPgDn = 337, kKeyIns = 338, kKeyDel = 339, kKeyCtrlF10 = 359, kKeyAltF2 = 361,
  kKeyAltF3 = 362, kKeyAltF4 = 363, kKeyAltF5 = 364, kKeyAltF6 = 365, kKeyAltF7 = 366,
};
// clang-format on

inline constexpr uint16_t kKeySigInput = 0x0100;
inline constexpr uint16_t kKeySigTimer = 0x0200;
// The background refresh of every field, about once a second. Fields whose
// values come from a polling answer are repainted as soon as the answer
// differs (key_repaint_soon), and cells drawn by other tasks at once, so
// this only catches values changed in other ways, and an idle console
// wakes about once a second for it.
inline constexpr uint16_t kKeyRefreshTicks = 291;  // 1.0 s

using key_handler = void (*)(int key);

// One record of the global key map; an all-zero record ends it.
struct key_map_type {
  uint8_t scrn;  // 0 = every screen
  uint16_t code;
  key_handler handler;
};

extern TCB_TYP key_task;
extern TIM_TYP key_timer;
extern const key_map_type* keys_g;

inline constexpr int kKeyStackSize = 15;
extern uint16_t key_stack[kKeyStackSize];
extern int key_index;

void key_push(uint16_t code);
uint16_t key_pop();

// Remembers the key map, makes scrn current and starts the key task.
void key_init(uint8_t scrn, const key_map_type* keys);
// Another task changed values that fields show: the key task repaints them
// as soon as it runs, not only at its next refresh. Nothing before key_init.
void key_repaint_soon();
// Makes scrn current and activates it.
void key_scr(uint8_t scrn);
// The next key; repaints the current screen's fields while waiting. field is
// the current field, drawn highlighted unless edit is 1 (the editor owns it).
uint16_t get_key(scr_field_type* field, int edit);
// One repaint pass over the fields of the current screen (what get_key does
// between keys).
void key_refresh(scr_field_type* field, int edit);
// Sends the cell array to the terminal and sleeps until a key arrives, another
// task redraws, or the refresh period ends.
void key_idle_wait();
// Waits for a key from the keyboard queue (not the pushed keys) without
// repainting fields; the terminal is still kept up to date.
uint16_t key_wait_raw();
// The key task's body.
void key_func(uint32_t param);

// Moves the cursor to the neighbour of the current field in the direction of
// key (Up, Down, Left/Shift-Tab, Right/Tab); false if there is none.
bool new_field(uint16_t key);
// The current edit entry of the current screen (nullptr when it has none).
const scr_edit_type* key_current_entry();
// Handles one key at field level, as the key task does after the key map.
void key_field_key(uint16_t key);
// Prepares the per-screen tables from the edit table (the first thing the
// keyboard task does).
void key_tables_init();

// Edits one value in place; 1 if accepted (the parsed value, or a pointer to
// the edit buffer for type 14, in result), 0 if abandoned.
int edit_field(scr_field_type* field, uint16_t first_key, int column, int row, uint16_t type,
               uintptr_t data, uintptr_t* result);
// The in-window mode of a memory window field.
void edit_window(scr_field_type* field);
// Forgets the window last left (its cursor is not restored on the next entry).
void edit_window_forget();

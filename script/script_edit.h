// The script screen's command-line editor and its 20-line history. Runs in
// the keyboard task; shares with the main task only the command line, its
// counters and script_status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/kv_key.h"  // the key codes

inline constexpr size_t kCmdLineLen = 73;
inline constexpr int kHistSlots = 20;
inline constexpr size_t kHistLen = 74;

// The command line: 73 characters kept blank-filled and a terminator, which
// Enter moves to just after the last typed character.
extern char cmd_line_str[kCmdLineLen + 1];
extern int char_cnt;
extern int cur_pos;
extern bool inserting;
extern bool clr_cmd_line_status;

// One key that reached the command line (the field's event 3). Returns true.
bool script_edit_key(int key);
// Blanks the command line, marks it to be cleared on the next key and puts
// the counters to 0 (after each processed line).
void script_cmd_line_clear();
// Draws the insert mark as the insert mode stands (the screen was entered).
void script_show_insert_mark();
// History slot i, oldest first, for i below script_hist_used(); "" otherwise.
const char* script_hist_slot(int i);
int script_hist_used();
// Empties the history (the editor's first call does this).
void script_hist_reset();

// What the command language needs from other modules, as hooks with safe
// defaults, so that it runs (and is tested) before those modules are wired:
// the script screen's presentation and the keyboard task that ends a PAUSE.
#pragma once

#include <cstdint>

#include "core/vek.h"

struct script_view_ops {
  // The output window's lines or colours changed (script_win_text/_attr).
  void (*window_changed)();
  // The command line's text changed (cmd_line_str).
  void (*cmd_line_changed)();
  // Place the cursor (screen column and row).
  void (*cursor)(int column, int row);
  // Show or hide the insert mark "I" left of the command line.
  void (*insert_mark)(bool on);
  // The echo indicator's text ("ON  " or "OFF ") and attribute.
  void (*echo_indicator)(const char* text, uint8_t attr);
  // Sound the console bell once.
  void (*bell)();
  // true: save screen row 2 and show the pause banner; false: restore row 2.
  void (*pause_banner)(bool on);
  // A text was shown (script_disp), with its colour number: what the
  // transcript gets. The window has its copy already (window_changed).
  void (*line)(const char* text, uint8_t colour);
  // The driver read a line (as read, before the parser cuts it up) and is
  // about to parse it; then the parser is done with it.
  void (*command_begin)(const char* line);
  void (*command_end)();
};

struct script_env_ops {
  // The keyboard task, which PAUSE signals (0x0001) and which answers
  // (0x0002) when a key reaches the command line. nullptr: no keyboard task.
  TCB_TYP* (*key_task)();
};

extern script_view_ops script_view;
extern script_env_ops script_env;

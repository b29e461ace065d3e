// The command language as the harnesses drive it: a fresh state with every
// command module installed, a line run as if typed, a script run to its end.
#pragma once

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "script/act_all.h"
#include "script/ctl_init.h"
#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_input.h"
#include "script/script_edit.h"
#include "script/script_hooks.h"

namespace fuzz {

inline void script_reset() {
  static const script_view_ops view_defaults = script_view;
  static const script_env_ops env_defaults = script_env;
  script_close_transcript();
  parse_init();
  script_view = view_defaults;
  script_env = env_defaults;
  disp_flag = false;
  script_view.window_changed = [] {};
  script_win_init();
  ctl_init();
}

inline void script_line(const char* line) {
  std::snprintf(cmd_line_str, sizeof cmd_line_str, "%s", line);
  script_status = true;
  input_type = kInputCmdLine;
  script_parse_func();
}

// Runs the driver until no command is pending; false when it did not end
// within max_passes.
inline bool script_drain(int max_passes) {
  for (int i = 0; i < max_passes && script_status; ++i) script_parse_func();
  return !script_status;
}

}  // namespace fuzz

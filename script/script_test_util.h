// Test helpers of the command language: the lines shown on the script window
// in order, a fresh state for each test, and running one line or a whole
// script through the driver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/fake_handset.h"
#include "script/act_all.h"
#include "script/grammar.h"
#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_input.h"
#include "script/script_hooks.h"

namespace script_test {

struct shown_line {
  std::string text;  // trailing blanks removed
  uint8_t attr;
  bool operator==(const shown_line&) const = default;
};

inline void PrintTo(const shown_line& l, std::ostream* os) {
  *os << "{\"" << l.text << "\", " << int{l.attr} << "}";
}

inline std::vector<shown_line>& shown() {
  static std::vector<shown_line> lines;
  return lines;
}

inline std::string trim(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Records line 19 each time a text enters the window.
inline void record_window() {
  const char* last = script_win_text[kWinLines - 1];
  if (last != nullptr) shown().push_back({trim(last), script_win_attr[kWinLines - 1]});
}

// The texts shown since the last reset, without attributes.
inline std::vector<std::string> texts() {
  std::vector<std::string> t;
  for (const auto& l : shown()) t.push_back(l.text);
  return t;
}

// The handset behind every exchange of these tests; reset leaves it silent
// (every request times out).
inline fake_handset::handset& handset() {
  static fake_handset::handset h;
  return h;
}

// A fresh command language: no files, no transcript, echo off, a handset
// that does not answer.
inline void reset() {
  // The hooks as they start, before parse_init binds the screen: the tests
  // see the window through record_window alone.
  static const script_view_ops view_defaults = script_view;
  static const script_env_ops env_defaults = script_env;
  script_close_transcript();
  parse_init();
  script_view = view_defaults;
  script_env = env_defaults;
  handset().reset();
  // Multi-drop addressing as the program starts with it: a test that set an
  // address must not change what the next one sends or shows.
  multi_ok = 1;
  hdlc_addr_search_status = 1;
  tx_hdlc_addr_g = 255;
  memset(act_req_buf, 0, sizeof act_req_buf);
  memset(act_rsp_buf, 0, sizeof act_rsp_buf);
  disp_flag = false;
  script_view.window_changed = [] {};
  script_win_init();
  script_view.window_changed = record_window;
  shown().clear();
}

// Parses one line as if typed on the command line.
inline void run_line(const char* line) {
  snprintf(cmd_line_str, sizeof cmd_line_str, "%s", line);
  script_status = true;
  input_type = kInputCmdLine;
  script_parse_func();
}

// Runs the driver until no command is pending (a script has ended).
inline void drain(int max_passes = 100000) {
  for (int i = 0; i < max_passes && script_status; ++i) script_parse_func();
}

}  // namespace script_test

// The script driver, the script screen's output window, warnings, the
// transcript, and the commands that act only on the script screen and its
// files. Everything here runs in the main task, except the key handlers
// (disp_flag_func, break_script_func, clr_script_scr_func), which the keyboard
// task calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "script/script_edit.h"

inline constexpr int kWinLines = 20;
inline constexpr size_t kWinCols = 74;

// Colour numbers of the command language.
inline constexpr uint8_t kColResult = 3;
inline constexpr uint8_t kColWarning = 4;
inline constexpr uint8_t kColHelp = 6;
inline constexpr uint8_t kColEcho = 7;

// The output window: line 0 is the top, new text enters at line 19. Each text
// is 74 characters and a terminator. Scrolling passes the pointers up.
extern char* script_win_text[kWinLines];
extern uint8_t script_win_attr[kWinLines];

extern bool disp_flag;  // echo command and script lines onto the window
extern char disp_flag_text[6];
extern uint8_t disp_flag_attr;
extern bool tropen;  // a transcript is open

// Blanks the window and the command line (at start).
void script_win_init();

// The driver step: one line from the command line or the current script file.
void script_parse_func();

// Shows text on the window and copies it to the transcript.
void script_disp(const char* text, uint8_t colour);
// Writes text as a transcript line: "*" first for a result (colour 3) that is
// not empty, a newline after it unless it ends in one.
void transcript_put(FILE* out, const char* text, uint8_t colour);
// Shows a warning: the message, two blanks, and as much of detail as fits.
void warning(const char* message, const char* detail);
// Echoes a command or script line (colour 7), with an SPC command's digits
// shown as "*".
void script_echo(const char* line);
// Copies line into out with an SPC command's digits replaced by "*"; other
// lines are copied unchanged.
void spc_mask(const char* line, char* out, size_t size);

// Window attribute for a colour number: 0 gives 15, others number + 8.
uint8_t script_colour_attr(uint8_t colour);

void act_print(const char* text);
void act_run(const char* path);
void act_openlog(const char* path);
void act_append_log(const char* path);
void act_closelog();
void act_help(const char* text, int index);
void act_beep();
// Closes the transcript at shutdown.
void script_close_transcript();

void clr_script_scr_func();
void disp_flag_func();
// Sets the echo indicator from disp_flag (when the script screen is shown).
void disp_flag_show();
void break_script_func();
// Key-map signatures (the key code is not needed).
inline void disp_flag_key(int) { disp_flag_func(); }
inline void clr_script_scr_key(int) { clr_script_scr_func(); }
inline void break_script_key(int) { break_script_func(); }

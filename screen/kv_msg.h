// The handset's debug messages: polled by level on every main-loop pass, shown
// as the newest line of the messages screen and, while message logging is
// on, appended to "msg.log".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int kMsgLevels = 6;  // LOW, MED, HIGH, ERROR, FATAL, NONE
inline constexpr uint8_t kMsgLevelNone = 255;
inline constexpr size_t kMsgFmtChars = 40;

extern uint16_t level_cnt;                      // the chosen level, 0..5
extern const uint16_t level_check[kMsgLevels];  // minimum level sent per choice
extern uint8_t msg_save_status;                 // message logging on
extern std::FILE* msg_log;                      // msg.log while logging is on

// Start-up: the level field's text and colour.
void msg_init();
// One polling step; nothing when paused or at level NONE.
void msg_func(int paused);
// Expands the handset's format string (at most 40 characters, or up to a
// zero) with three arguments into text[40]: 39 characters, blank-padded, and
// a zero at position 39.
void msg_format_str(char* text, const char* format, uint32_t a1, uint32_t a2, uint32_t a3);
// The same for a format of fmt_len characters of which only the first nargs
// arguments are present (a short response); the others count as used up.
void msg_format_expand(char* text, const char* format, size_t fmt_len, const uint32_t* args,
                       int nargs);
// Writes a line to msg_log: its characters, the last one replaced by a line end.
void msg_write(const char* line);

// The keys of screen 3.
void err_clear(int key);
void msg_level(int key);
void msg_save_setting(int key);
void msg_save_new_file(int key);
// For the screen switch (F3).
int msg_save_status_on();
void msg_level_show();
// Shutdown: closes msg.log if open.
void msg_close_log();

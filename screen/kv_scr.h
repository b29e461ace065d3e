// The screen field engine: screens described by three tables (static texts,
// varying fields, editable fields), drawn into the cell array of kv_disp.h.
// The keyboard task repaints field values continuously (kv_key.h); tasks that
// change a value call scr_vary_draw for an immediate redraw.
#pragma once

#include <cstdint>

struct scr_field_type;

// Which screen is shown and how: set by the keyboard task, read by the main
// loop and the displays.
extern uint8_t cur_scrn_g;   // screen now shown
extern uint8_t msg_pause;    // screen frozen: the main loop skips the debug messages
extern uint8_t stat_camera;  // status screen in camera mode (16 instead of 6)

// Field action: (operation, field, argument). Operations: 0 poll, 1 value
// changed (the new value or window address; a pointer to the edit buffer for
// free text), 2 window cell changed (a pointer
// to scr_cell_change), 3 a key the engine does not handle.
using scr_action = int (*)(int op, scr_field_type* field, uintptr_t arg);

enum : int { kScrOpPoll = 0, kScrOpChanged = 1, kScrOpCell = 2, kScrOpKey = 3 };

// Field types: 0-5 value held in `data`, 6-11 pointed to, 12 window,
// 13 string, 14 free-text string.
// clang-format off
enum : uint16_t {
  kFtHex8 = 0, kFtHex16 = 1, kFtHex32 = 2, kFtDec8 = 3, kFtDec16 = 4, kFtDec32 = 5,
  kFtPHex8 = 6, kFtPHex16 = 7, kFtPHex32 = 8, kFtPDec8 = 9, kFtPDec16 = 10, kFtPDec32 = 11,
  kFtWindow = 12, kFtStr = 13, kFtText = 14,
};
// clang-format on

// Field flags.
enum : uint8_t {
  kFlUnknown = 0x01,    // every character of a number drawn as "?"
  kFlTypeLock = 0x02,   // window data type locked
  kFlWord = 0x04,       // window memory addressed in 16-bit units
  kFlNoRefresh = 0x08,  // skipped by the background refresher
  kFlReadOnly = 0x10,   // no editing, no +/-
};

struct scr_static_type {
  uint8_t scrn;  // 0 = every screen
  uint8_t col, row, attr;
  const char* text;  // nullptr ends the table
};

struct scr_window_type {
  uint32_t addr;     // low 16 bits offset, high 16 bits segment
  uint16_t dtype;    // 0 bytes, 1 16-bit words, 2 32-bit words, 3 characters
  uint8_t col, row;  // grid position
  uint8_t attr;      // cell attribute
  uint8_t count;     // bytes shown, a multiple of 4
  uint8_t* buf;      // local copy of the bytes shown (at least `count` bytes)
  int8_t cursor;     // highlighted byte, -1 none
};

struct scr_field_type {
  uint8_t scrn;
  uint8_t lcol, lrow, lattr;
  const char* label;
  uint8_t vcol, vrow, vattr;
  uint16_t type;
  uintptr_t data;  // the value (types 0-5) or a pointer to it
  scr_action action;
  uint16_t owner;
  uint16_t refreshed;
  uint8_t flags;
  uint8_t owner_b;
  uint16_t owner_w;
};

struct scr_edit_type {
  scr_field_type* field;  // nullptr ends the table
  scr_field_type* up;
  scr_field_type* down;
  scr_field_type* left;
  scr_field_type* right;
};

// Record of operation 2.
struct scr_cell_change {
  uint8_t index;
  uint8_t size;  // 1, 2 or 4
  uint32_t value;
};

// Binds field data to a pointer (types 6-14).
template <typename T>
inline uintptr_t scr_ptr(T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

extern uint8_t scr_cur_scrn;  // the screen made current by scr_activate
extern char ext_str[30];      // first line of kv.txt, shown by the analyzer

// Remembers the tables, prepares the windows, checks the edit table (an edit
// field of screen 0 ends the program with status 1), activates scrn and parks
// the cursor.
void scr_init(uint8_t scrn, const scr_static_type* statics, scr_field_type* const* varys,
              const scr_edit_type* edits);
// Clears the screen and draws the statics and labels of scrn (0 = the current
// one); returns the previous screen.
uint8_t scr_activate(uint8_t scrn);
// Draws the static texts and labels of one row of the current screen again
// (the values follow with the next repaint), so that a value that shrank
// leaves nothing behind.
void scr_redraw_row(int row);
// Draws text from (column, row) with no clipping (the text runs on to the
// next rows; it stops at the end of the array). Returns the column after it.
int scr_draw(int column, int row, uint8_t attr, const char* text);
void draw_field(int column, int row, uint8_t attr, uint16_t type, uintptr_t data, uint8_t flags);
void scr_vary_draw(const scr_field_type* field);
// Formats a value of types 0-12 into text (at least 16 bytes); others "?".
void scr_format(uint16_t type, uintptr_t data, char* text);

// The shared number formatter: spec = width (low 8 bits and bits 10-15),
// bit 8 signed, bit 9 zero fill. kind 0-2 hex 8/16/32 bits, 3-5 decimal,
// 6-11 the same read through `value` as a pointer. Returns the end; writes no
// terminating zero.
char* fmt(char* text, uint16_t spec, int kind, uintptr_t value);
inline constexpr uint16_t kFmtSigned = 0x100;
inline constexpr uint16_t kFmtZero = 0x200;
// The shared number parser; returns the first character not consumed. kinds
// 0-5 store into *target (8, 16 or 32 bits); 6-11 through the pointer held at
// *target.
const char* scr_scan(const char* text, int kind, void* target, bool* error);

void scr_set_flag(scr_field_type* field, uint8_t bits);
void scr_clr_flag(scr_field_type* field, uint8_t bits);
bool scr_is_flag(const scr_field_type* field, uint8_t bits);

// Reads the first line (at most 29 characters) of kv.txt into ext_str.
void ext_string_disp();

// The tables given to scr_init (nullptr before).
const scr_static_type* scr_statics();
scr_field_type* const* scr_varys();
const scr_edit_type* scr_edits();

// Called instead of exiting when an edit field of screen 0 is found, so that
// tests can see it; the default prints, waits for a key and exits with 1.
using scr_table_error_hook = void (*)(const char* label);
void scr_set_table_error_hook(scr_table_error_hook hook);

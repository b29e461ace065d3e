// The write form of every NV item: what NV_WRITE's parameters are and where
// they go. Shared by the builder and the help text, so the two agree.
#pragma once

#include <cstddef>
#include <cstdint>

enum class wk : uint8_t {
  refused,      // not writable
  fields,       // numbers into fixed fields (after the NAM for NAM items)
  low16,        // one number, its low 16 bits in a 32-bit field
  nam_only,     // one NAM into byte 0
  backlight,    // 0..10 or 255
  kv_addr,      // 1..254
  mute_ini,     // one number; a text is refused with its own line
  word_flags,   // texts: `text` stores 1, any other text 0 (one per field)
  num_or_t,     // a number as is, or a text: "T" stores 1
  num_or_file,  // a number, or a data file of one value
  name_text,    // a text cut to the name length, blank-filled
  digits,       // a text of `count` digits (alphanumeric for `alnum`)
  io_mode,      // a text naming a port mode
  file_table,   // a data file of `count` values
  min_max,      // a data file or `count` numbers
  min1,
  min2,
  mcc,
  mnc,
  pref,  // a text from the item's name table
  sid_nid,
  speed_dial,
  stack,
  page_msg,
  err_log,
};

// A number stored in a field of the item data; values above `max` are refused
// with `msg` (a warning).
struct wr_field {
  uint8_t off;
  uint8_t width;  // 1, 2 or 4 bytes
  uint32_t max;
  const char* msg;
};

struct wr_row {
  uint16_t code;
  wk kind;
  const wr_field* fields = nullptr;
  uint8_t nfields = 0;
  const char* text = nullptr;   // flag word, or the failure line of digits and min/max
  const char* text2 = nullptr;  // digits: the line for a bad character
  uint8_t count = 0;            // values, digits or flags
  uint8_t file_kind = 0;        // for data files; digits: 1 = alphanumeric
  bool checked = false;         // digits: a number is the wrong type
};

// The row of a code 0..207, or nullptr.
const wr_row* nv_write_row(uint16_t code);

// The NV item catalogue: one table, read by the lexer's keyword table, HELP,
// NV_READ and NV_WRITE, and by the simulated handset, which keeps every item in
// the layout given here.
//
// NV packet (request and response, 133 bytes; numbers little-endian):
//   0      command code: 38 NV read, 39 NV write
//   1..2   item code
//   3..130 item data (128 bytes, layout per item below)
//   131..132 NV status (responses)
// Offsets in this file are item-data offsets (packet offset minus 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint8_t nv_read_cmd = 38;
constexpr uint8_t nv_write_cmd = 39;
constexpr size_t nv_pkt_len = 133;
constexpr size_t nv_data_off = 3;
constexpr size_t nv_data_len = 128;
constexpr size_t nv_status_off = 131;
constexpr uint16_t nv_code_count = 208;  // codes 0..207

// What data byte 0 holds for indexed items.
enum class nv_index : uint8_t {
  none,
  nam,      // NAM 0..3, value from byte 1
  dial,     // speed-dial location
  stack,    // call-stack location
  page,     // page-message location
  err_log,  // error-log location
  sms,      // SMS location
};

// Type of the values of an item; `record` items have a layout of their own
// (the entry layouts below, DIST_REG and ALARMS).
enum class nv_type : uint8_t { none, u8, u16, u32, u64, s8, chr, record };

struct nv_item_type {
  const char* name;  // keyword, upper case
  uint16_t code;     // NV item number
  uint8_t nargs;     // NV_WRITE parameters the action requires; 0: not checked there
  nv_index index;
  nv_type type;    // type of the values
  uint8_t offset;  // data offset of the first value
  uint8_t count;   // number of values; for chr the text length, 0 = the model's name length
};

// The keyword table, in keyword-row order (208 rows; every code once).
extern const nv_item_type nv_items[];
extern const size_t nv_item_count;

// Row number of a keyword (case-insensitive, exact), or -1.
int nv_item_find(std::string_view name);
// The row of an item code, or nullptr for a code outside 0..207.
const nv_item_type* nv_item_by_code(uint16_t code);

// Per-model limits (handset models 0..5: mobile, portable, cedar1, cedar2,
// rowan, larch).
struct nv_model_limits {
  uint8_t dial_read;    // speed-dial locations 0 .. dial_read - 1 can be read
  uint8_t dial_write;   // ... and 0 .. dial_write - 1 written
  uint8_t stack;        // call-stack locations 0 .. stack - 1 can be read
  uint8_t stack_shown;  // STACK_IDX bytes shown
  uint8_t name_len;     // length of the name fields
};
constexpr uint16_t nv_model_rowan = 4;
const nv_model_limits& nv_limits(uint16_t model);

// Location limits (exclusive) for reading and for writing an indexed item.
uint32_t nv_index_read_limit(nv_index index, uint16_t model);
uint32_t nv_index_write_limit(nv_index index, uint16_t model);

// Entry layouts (data offsets).
//   speed dial: 0 location, 1 number length, 2..33 number, 34.. name
//     rowan:    0 location, 1 status, 2 number length, 3..34 number, 35..46 name
//   call stack: 0 location, 1 number length, 2..33 number, 34.. name
//     rowan:    0 location, 1 status, 2..5 time stamp, 6 number length,
//               7..38 number, 39..50 name
//   page message: 0 location, 1..4 time stamp, 5 new flag, 6 length, 7.. text
//   error log: 0 location, 1 count, 2..9 file name, 10..11 line, 12 fatal flag
//   SMS: 0 location, 1 status, 2 user data length, 3 call-back length,
//        4..11 parameter mask, 12..13 data length, 14..127 data
//   SID_NID: 0 NAM, two blocks of four (u16 SID, u16 NID) at 1 and 17
struct nv_dial_layout {
  uint8_t status;  // 0: none
  uint8_t stamp;   // 0: none
  uint8_t num_len;
  uint8_t number;
  uint8_t name;
  uint8_t name_len;
};
constexpr size_t nv_number_max = 32;
nv_dial_layout nv_speed_dial_layout(uint16_t model);
nv_dial_layout nv_stack_layout(uint16_t model);

constexpr size_t nv_page_text_off = 7;
constexpr size_t nv_page_write_max = 20;
constexpr size_t nv_sms_data_off = 14;
constexpr size_t nv_sms_shown_max = 100;

// Bytes of item data the item uses on this model.
size_t nv_item_data_size(const nv_item_type& item, uint16_t model);

// Name tables of the enumerated items, indexed by the stored value.
extern const char* const pref_mode[4];
extern const char* const pref_serv[6];
extern const char* const analog_reg[3];
extern const char* const kv_io_mode_names[5];

// The handset's NV status texts, by status 0..10.
extern const char* const nv_status[11];
// Text of any status ("Bogus nv status returned" above 10).
const char* nv_status_text(uint16_t status);

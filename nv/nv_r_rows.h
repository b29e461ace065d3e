// The display form of every NV item, and its label texts. Used by the
// response display.
#pragma once

#include <cstdint>

// clang-format off
// Display forms. Values are read from the item's catalogue offset.
enum class rd : uint8_t {
  h2, h4, h8, spare_word, u64,               // label and one number
  flag_tf, flag_onoff, flags2_tf,            // flags
  text, name_nam,                            // texts
  minmax, table,                             // min/max pairs, tables
  names, d4, minid, nam_time, sids6, chans,  // NAM-indexed values
  accolc, minck, mcc, mnc, min1, min2, sid_nid,
  zone_list, sid_nid_list, dist_reg, alarms,  // one-line records
  speed_dial, stack, stack_idx, page_set, page_msg, auto2, order2, err_log, io_mode, sms, spare,
};
// clang-format on

struct rd_row {
  uint16_t code;
  rd form;
  const char* label;
  const char* label2 = nullptr;
};

// The row of a code 0..207, or nullptr.
const rd_row* nv_read_row(uint16_t code);

// The saved setup, KV.CNF in the current folder: what the operator edited on
// the screens (every editable field with its window), the log mask and the
// analyzer's options, written at every orderly exit and read once at start.
//
// Layout, numbers low byte first: the 18-byte build stamp ("mm/dd/yy
// hh:mm:ss" and a zero); for every entry of the edit table in table order a
// 30-byte field record, followed for a window field by its 16-byte window
// record; the 4-byte log mask. The reference slots of the records (label,
// action, the data of pointed-to types, the window buffer) are written as
// zeros and never read back.
//
// A file is used only when it was written by this very build, has exactly
// the size of this build's table and every record fits its running field;
// otherwise every field keeps its built-in value and the next exit writes a
// new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/kv_scr.h"

inline constexpr const char* kSetupFileName = "KV.CNF";
inline constexpr size_t kSetupStampBytes = 18;
inline constexpr size_t kSetupFieldBytes = 30;
inline constexpr size_t kSetupWindowBytes = 16;
inline constexpr size_t kSetupMaskBytes = 4;

// Writes KV.CNF (through a temporary file renamed over it); false when it
// cannot be written.
bool kv_setup_save();
// Reads KV.CNF; true when its contents were taken. False for a missing file
// and for a refused one (kv_setup_refusal then says why).
bool kv_setup_restore();
// The reason the last restore refused the file, or nullptr.
const char* kv_setup_refusal();

// The file's bytes for the running tables, and restoring from given bytes
// (nullptr when they were taken, else the reason they were refused).
std::vector<uint8_t> kv_setup_image();
const char* kv_setup_apply(const uint8_t* data, size_t n);
// The stamp written and expected (the running build's).
const char* kv_setup_stamp();

// The operator's log mask as the setup reads and writes it: the log
// capture's log_mask_g.
extern uint32_t (*setup_log_mask_get)();
extern void (*setup_log_mask_set)(uint32_t mask);

// The analyzer's options as held in the ta_options field: botm in bits
// 16-31, k in bits 5-6 (scale = 2^k), stat_camera bit 4, camera bit 3, vcr
// bit 2, do_se bit 1; do_graph in the field's first owner byte.
struct ta_option_set {
  uint16_t botm = 0;
  uint8_t scale = 1;  // 1, 2, 4 or 8
  uint8_t stat_camera = 0, camera = 0, vcr = 0, do_se = 0, do_graph = 0;
};
void ta_options_pack(const ta_option_set& s, scr_field_type* field);
ta_option_set ta_options_unpack(const scr_field_type& field);

// Start-up: until the analyzer brings its own, get_ta_options and
// save_ta_options (kv_keys.h) carry the status screen's camera mode through
// the ta_options field.
void kv_setup_init();

// The screen catalogue: the static texts, varying fields and editable fields
// of every text screen. Values that other modules fill live in the named
// fields and buffers below; a module may also point a field's data at its own
// variable before the tables are used (as the messages counters are bound).
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/kv_scr.h"

// Screens.
// clang-format off
enum : uint8_t {
  kScrMain = 1, kScrHelp = 2, kScrMsgs = 3, kScrLog = 4, kScrVideo = 5, kScrStatus = 6,
  kScrMarkov = 7, kScrTaHelp = 8, kScrTa = 9, kScrStatusCam = 16, kScrScript = 21,
  kScrDipsw = 22, kScrParmTraffic = 24, kScrParmPage = 25, kScrLogName = 26,
  kScrParmMux2 = 27, kScrParmMux2Sec = 28, kScrParked = 99,
};
// clang-format on

// Common frame (every screen).
extern scr_field_type fld_log_pct;  // log fill percentage, signed 8 bits (points to log_pct_value)
extern scr_field_type fld_log_state;  // "Logging (L):" text (log_state_txt)
extern scr_field_type fld_time;       // date and time text (time_txt)
extern int8_t log_pct_value;
extern char log_state_txt[8];
extern char time_txt[18];

// Screen 1.
inline constexpr int kMainWindows = 7;
extern scr_field_type fld_window[kMainWindows];  // WINDOW 1..7
extern scr_field_type fld_subwindow[2];          // parked on screen 99 while WINDOW 1 is zoomed
extern scr_field_type fld_pc_window, fld_nv_window, fld_voc_window;
extern scr_window_type win_main[kMainWindows], win_sub[2], win_pc, win_nv, win_voc;
// Every window of the catalogue has a buffer of this many bytes (a count of
// at most this many).
inline constexpr int kWindowBufBytes = 64;
// The bytes a window's buffer holds: kWindowBufBytes for the catalogue's
// windows, the count shown for any other.
size_t field_window_capacity(const scr_window_type* w);
inline constexpr int kPortPairs = 8;
extern scr_field_type fld_port_addr[kPortPairs];  // 16-bit port address, held
extern scr_field_type fld_port_val[kPortPairs];   // port value, held (8 bits, the last two 16)
extern scr_field_type fld_com_pkts, fld_com_errs, fld_bad_pkts, fld_timeouts;  // 16-bit, pointed to
extern uint16_t com_pkts_value, com_errs_value, bad_pkts_value, timeouts_value;
extern scr_field_type fld_mobile_msgs;  // "Mobile Messages" notice, attribute 0 until a message

// Screen 2.
extern scr_field_type fld_version;  // version text at (32,23)
extern char version_txt[24];

// Screen 3.
inline constexpr int kTextLines = 20;
inline constexpr int kTextLineChars = 74;
extern scr_field_type fld_msg_log;    // "Msg log : " text
extern scr_field_type fld_msg_total;  // 32-bit hex, pointed to
extern scr_field_type fld_msg_dropped;
extern scr_field_type fld_msg_level;  // level text
extern char msg_log_txt[8], msg_level_txt[8];
extern uint32_t msg_total_value, msg_dropped_value;
extern scr_field_type msg_line_fields[kTextLines];     // rows 4-23, column 3
extern scr_field_type script_line_fields[kTextLines];  // screen 21, rows 4-23, column 4
extern char msg_line_buf[kTextLines][kTextLineChars + 1];
extern char script_line_buf[kTextLines][kTextLineChars + 1];
// Builds the 40 text-line fields: own 74-blank buffer each (start-up step).
void field_build_text_lines();

// Screen 4.
inline constexpr int kLogBits = 23;
extern scr_field_type fld_log_mask;           // 32-bit hex held, owner word 99
extern scr_field_type fld_log_bit[kLogBits];  // "On "/"Off", owner word = bit
extern char log_bit_txt[kLogBits][4];
extern scr_field_type fld_log_used, fld_log_total;  // 32-bit hex, pointed to
extern uint32_t log_used_value, log_total_value;

// Screen 8: the analyzer's options, 32-bit hex held in the field (read-only,
// editable so that the saved setup keeps it); do_graph in the first owner byte.
extern scr_field_type fld_ta_options;

// Screen 21 (the command line's own fields belong to the script screen).
extern scr_field_type fld_cmd_display;  // "Cmd display :" indicator text
extern scr_field_type fld_cmd_line;     // the command line, 73 characters (data: at least 74 bytes)
extern char cmd_display_txt[6];
extern char cmd_line_txt[74];

// Screen 26.
extern scr_field_type fld_log_name;  // free text, preset "mobile.log  "
extern char log_name_txt[13];

// Screen 7 (kv_field_mark.cc): counter 10*r + c of fld_mark_cell is expected
// rate r (0 Full .. 3 Eighth) received as c (Full, D1/2, D1/4, D1/8, BSig,
// Half, Quar, Eigh, FErr, Eras); counters are 16-bit hex held in the field.
inline constexpr int kMarkRows = 4;
inline constexpr int kMarkCols = 10;
extern scr_field_type fld_mark_mode, fld_mark_state, fld_mark_rate;     // texts
extern scr_field_type fld_mark_bit_errs, fld_mark_total, fld_mark_bad;  // 32-bit hex held
extern scr_field_type fld_mark_err_rate;                                // text, 6 characters
extern scr_field_type fld_mark_cell[kMarkRows * kMarkCols];
extern scr_field_type fld_mark_row_count[kMarkRows];  // 16-bit hex held ("BErr")
extern scr_field_type fld_mark_row_rate[kMarkRows];   // texts, 6 characters ("% Bad")
extern char mark_mode_txt[16], mark_state_txt[14], mark_rate_txt[9], mark_err_rate_txt[7];
extern char mark_row_rate_txt[kMarkRows][7];

// Screen 22 (kv_field_parm.cc): 16 bit fields ("On "/"Off", owner word = the
// bit), then the mask field (16-bit hex held, owner word 99).
inline constexpr int kDipswBits = 16;
extern scr_field_type fld_dipsw_bit[kDipswBits + 1];
extern char dipsw_bit_txt[kDipswBits][4];

// Screens 24, 25, 27 and 28 (kv_field_parm.cc): counters are type 5 (signed
// 32-bit, held in the field). The reverse categories without a counter (MUX1
// 9 and 10, MUX2 26) are "N/A" texts. The last record of fld_layer2, fld_page
// and fld_acc is the group's heading.
inline constexpr int kMux1Cats = 14;
inline constexpr int kMux2Cats = 26;
inline constexpr int kLayer2Counters = 5;
inline constexpr int kPageCounters = 7;
inline constexpr int kAccCounters = 8;
extern scr_field_type fld_mux1_fwd[kMux1Cats], fld_mux1_rev[kMux1Cats];
extern scr_field_type fld_layer2[kLayer2Counters + 1];
extern scr_field_type fld_page[kPageCounters + 1];
extern scr_field_type fld_acc[kAccCounters + 1];
extern scr_field_type fld_sys_time;  // text sys_time_txt
extern char sys_time_txt[18];
extern scr_field_type fld_mux2_fwd[kMux2Cats], fld_mux2_rev[kMux2Cats];

// Screens 6 and 16 (kv_field_stat.cc). Text sizes include the terminating zero.
struct stat_fields {
  scr_field_type software, version_dir, compiled, released, scm, slot_cycle, cai, model, voc, id,
      decod, inter, demod, esn, analog_num, digital_num, phone_state, mode, entry, sid, chn, state,
      cell, code, frames, nid, locaid, rssi, analog_power, word_syncs, corrected, bad_frames,
      link_status;
};
struct stat_cam_fields {
  scr_field_type software, esn, mode, state, frames, chn, code, cell;
};
extern stat_fields stat_f;
extern stat_cam_fields stat_cam_f;
extern char stat_software_txt[6], stat_version_dir_txt[9], stat_compiled_txt[18],
    stat_released_txt[18], stat_scm_txt[9], stat_voc_txt[6], stat_analog_txt[16],
    stat_digital_txt[16], stat_phone_state_txt[26], stat_mode_txt[8], stat_entry_txt[21],
    stat_state_txt[15], stat_cell_txt[9], stat_frames_txt[6], stat_link_txt[41];
// The gauge texts: heading, finger numbers 1-3, scale 0..-40 (screen 6; the
// screen-16 copies share the texts).
inline constexpr int kGaugeTexts = 9;
extern scr_field_type fld_gauge[kGaugeTexts], fld_gauge_cam[kGaugeTexts];
extern char gauge_txt[kGaugeTexts][8];

// Other modules add their screens' fields (Markov, DIP switch, parameter
// screens, ...) during start-up, before the keyboard task first runs (it
// indexes the edit table then). Lists are nullptr-ended and must stay alive;
// tables already given to scr_init are updated in place. Windows among the
// added fields must already have a count that is a multiple of 4.
void field_tables_add(scr_field_type* const* varys, const scr_edit_type* edits,
                      const scr_static_type* statics);

struct field_tables_type {
  const scr_static_type* statics;
  scr_field_type* const* varys;
  const scr_edit_type* edits;
};
// The assembled tables for scr_init.
field_tables_type field_tables();

// Stores an accepted text edit into a string field (its length is kept):
// the default handler of editable text fields.
int field_text_store(int op, scr_field_type* field, uintptr_t arg);

// The frame and the screens' own statics (the table assembly uses them).
const scr_static_type* field_frame_statics(size_t* n);
const scr_static_type* field_screen_statics(size_t* n);
const scr_static_type* field_stat_statics(size_t* n);
const scr_static_type* field_mark_statics(size_t* n);

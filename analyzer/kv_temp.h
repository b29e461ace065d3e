// The temporal analyzer: a full-screen graphics view of what the handset's
// searcher and rake receiver see. For every pilot it keeps the averaged
// energy profile across a window of chip positions and draws it with the
// three fingers, the set membership and, in camera mode, strip charts of
// power, vocoder rates or frame error rate.
//
// It runs in the keyboard task (F2), fetches its own log records with
// command 16, reads its own keys and returns the key that ended it. All
// drawing goes to ta_fb, shown through the platform's graphics view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analyzer/srch_rec.h"
#include "core/kv_queue.h"
#include "link/diag_req.h"
#include "platform/gfx_fb.h"

inline constexpr int kTaCells = 15;  // slots 0-13 pilots, 14 the remaining set
inline constexpr int kTaRemSlot = 14;
inline constexpr int kTaAveMax = 384;  // averaged values per cell, one per half chip
inline constexpr uint16_t kTaAgeFull = 80;
inline constexpr int kTaBuffers = 17;
inline constexpr size_t kTaBufBytes = 978;
inline constexpr uint16_t kTaLogRspMax = 951;
inline constexpr size_t kTaRecOffset = kPktOffset + 4;  // 0x10, more, length, then the record
inline constexpr int kTaPwrBins = 64;
inline constexpr int kTaFerBins = 10;
inline constexpr uint8_t kCmdLog = 16;
inline constexpr uint8_t kCmdSignalInfo = 25;
inline constexpr uint8_t kCmdTaParms = 30;
inline constexpr uint8_t kScrTaNumber = 9;

// The options; kept across runs in the ta_options field.
struct ta_opts_type {
  uint16_t scale = 1;      // 1, 2, 4 or 8
  uint16_t scr_wide = 24;  // window width in chips, 24 x scale
  uint16_t botm = 387;     // lowest drawn energy row, 68..387
  uint8_t camera = 0;
  uint8_t vcr = 0;
  uint8_t do_se = 0;
  uint8_t do_graph = 1;  // 1 power, 2 vocoder rates, 3 frame error rate
  uint8_t draw_neighs = 1;
  uint8_t ave_shift = 3;  // averaging weight 1 / 2^k
  uint8_t ave_pwr_shift = 0;
};
extern ta_opts_type ta_opt;

// A record buffer: one log response, the record at kTaRecOffset.
struct ta_buf_type {
  q_link_type link;
  uint8_t data[kTaBufBytes];
};

struct ta_cell_type {
  uint8_t in_use;
  uint16_t pn;
  uint16_t colour;
  char name[5];
  uint16_t age;
  uint16_t set;         // 0x8000 active, 0x4000 candidate, 0x0800 neighbour
  uint16_t correction;  // fast_log units
  // The trace as last drawn: its rows, count, and the x of its first value.
  int16_t drawn_y[kTaAveMax];
  uint16_t drawn_count;
  int16_t drawn_x0;
  uint32_t ave[kTaAveMax];  // energy x 256
  uint16_t start;           // window start of the stored values, 1/8 chip
  uint16_t count;
  uint16_t drawn_start;  // the window start when the trace was last drawn
  ta_buf_type* buf;      // the searcher record buffer held, or null
};
extern ta_cell_type cells[kTaCells];

// The display window.
extern uint16_t scr_pos;    // window start, 1/8 chip
extern uint16_t win_pos;    // the start it is moving to
extern uint16_t eighth;     // drawing phase 0, 2, 4, 6
extern int16_t ta_top_row;  // highest row drawn since the last grid (>= 68)

// Power and error statistics.
struct ta_stats_type {
  int16_t se_rx = 0, se_adj = 0, se_tx = 0;
  uint8_t tx_status = 0;
  uint8_t voc_rx = 0, voc_tx = 0;
  uint32_t frames_err = 0, frames_total = 0;
  uint16_t fer_percent = 100;  // 0.05 % units
  int32_t sum_tx = 0, sum_rx = 0, sum_adj = 0;
  int sum_steps = 0;
  int32_t bin_tx[kTaPwrBins] = {}, bin_rx[kTaPwrBins] = {}, bin_adj[kTaPwrBins] = {};
  int bins_filled = 0, bin_next = 0;
  uint32_t fer_err[kTaFerBins] = {}, fer_tot[kTaFerBins] = {};
  int fer_next = 0, fer_steps = 0;
  uint32_t last_err = 0, last_total = 0;
};
extern ta_stats_type ta_stat;

// The free queue of record buffers.
extern q_type tempo_q;
extern ta_buf_type ta_bufs[kTaBuffers];
void ta_buf_free(ta_buf_type* b);

// The frame buffer the analyzer draws on.
extern gfx_fb& ta_fb;

// Options and the ta_options field.
void get_ta_options();
void save_ta_options();
// botm and scale within their limits; scr_wide from scale.
void ta_check_options();

// The model.
void ta_reset_model();  // cells, buffers, statistics, window: as at a start
int update_create_cell(uint16_t w);
void delete_cell(int slot);
void age_cells();
void check_win_pos(const srch_rec_type& rec, int slot, uint16_t time);
void process_signal(const srch_rec_type& rec, int slot);
void new_grid_scale(uint16_t new_scale);
// Merges one searcher record: the whole work item of step 4 for a record at
// buf (its length field), already read into rec. Returns false when refused.
bool ta_searcher(ta_buf_type* buf, const srch_rec_type& rec);
// Dispatches the log record held in buf (avail bytes from its start):
// searcher or finger; the buffer goes back to the free queue unless a cell
// keeps it.
void ta_record(ta_buf_type* buf, size_t avail);

// The signal information response (13 bytes from the command byte) turned
// into the statistics of the current chart kind; false when refused.
bool ta_se_convert(const uint8_t* rsp, size_t n);
// One strip chart step's statistics: the power sums and bins, the frame
// error rate.
void ta_power_step();
void ta_fer_step();
// The shown power averages; false while too few bins exist.
bool ta_power_averages(int* tx, int* rx, int* adj);

// Requests.
void get_se_info();
void set_scale_neighs(uint16_t width, uint8_t neighbours);
// The analyzer parameters packet (5 bytes).
void ta_parms_packet(uint16_t width, uint8_t neighbours, uint8_t* out);

// Drawing (kv_temp_draw.cc).
void ta_draw_static();
void draw_grid();
void draw_signal(int slot);
void undraw_signal(int slot);
void draw_cell_name(int slot, bool erase);
void draw_active(int slot);
void draw_fingers(const fing_rec_type& rec);
void ta_reset_fingers();
void update_time_disp(const qword& stamp);
void ta_draw_win_pos();
void ta_draw_scale_text();
void ta_draw_averaging();
void ta_draw_neighbors();
void ta_draw_log_state(bool on);
void ta_draw_speed(int speed, bool known);
void ta_draw_centre_line();
void draw_se();
void ta_chart_restart();
void ta_chart_advance(uint16_t count50);
void ta_draw_emblem(int x, int y);
// Text, lines and areas in graph coordinates (camera transform and thick
// lines applied).
void ta_text(int x, int y, int colour, const char* text);
void ta_line(int x0, int y0, int x1, int y1, int colour);
void ta_area(int x0, int y0, int x1, int y1, int colour);

// The analyzer itself.
uint16_t tempo_func();
uint16_t gen_sig();

// What the analyzer needs of the log capture and the position link, which
// may not be present: each hook is optional. With the log capture module
// they are log_take_packet, log_active, adjust_log_mask, could_set_logmask,
// set_logmask(get_logmask()) and set_logging(2); without it the analyzer asks
// for its two record kinds itself and records nothing.
struct kv_temp_hooks_type {
  // A fetched log packet (its length field first, len bytes), recorded as
  // the log capture records the packets it fetches itself.
  bool (*take_packet)(const uint8_t* pkt, size_t len);
  int (*log_active)();                    // logging on: "Log On"
  void (*adjust_log_mask)(uint8_t scrn);  // the forced kinds for the screen
  int (*could_set_logmask)();             // the last mask send succeeded
  int (*set_logmask_again)();             // send the mask in force again
  int (*kv_log)();                        // Alt-L: toggle; logging on afterwards
  int (*speed)(int* kph);                 // a new speed from the position link
};
extern kv_temp_hooks_type kv_temp_hooks;

// Installs the analyzer into the screen switch (F2 and the option hooks).
void tempo_init();

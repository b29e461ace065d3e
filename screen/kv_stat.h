// Status polling and the status screens (6, and 16 in camera mode): the
// status, version and phone state requests, the gauge at the right edge, the
// pilot list fed by searcher and finger records, and the status snapshot that
// heads a log file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analyzer/srch_rec.h"
#include "log/log_file_format.h"
#include "nv/kv_qw.h"

inline constexpr int kCdmaStates = 7;
// "Acquire     " ... "Exit        ", "" by CDMA state 0..6.
extern const char* const cdma_state_names[kCdmaStates];

extern uint8_t digital_mode;   // 1 while the last RF mode was CDMA or PCN
extern uint16_t rf_mode;       // the last RF mode: 0 analog, 1 CDMA, 2 PCN
extern uint8_t version_known;  // a version response has been taken
extern uint16_t neighs;        // entries of the pilot list

// The snapshot record written ahead of a log's records.
// Its length and code (kStatLogBytes, kStatLogCode) are in log_file_format.h.
extern uint8_t stat_log[kStatLogBytes];
extern char orig_min1[9];  // MIN1 of the logging handset, "555-0123"
extern char phone_min[5];  // its last four digits

void update_status();
void get_mobile_ver();
void update_phone_state();
void disp_fm_rssi_graph(uint16_t rssi);

// One log record of either kind for the finger gauge and the pilot list (the
// other argument null).
void do_stat_fing(const fing_rec_type* fing, const srch_rec_type* srch);
// The energy of a searcher record's pilot, in dB.
int16_t srch_pwr(const srch_rec_type& rec);
// Empties the pilot list (and its rows on the screen when shown).
void stat_clear_neighs();

// The time stamps of the first and the latest log record.
void stat_log_set_stamps(const qword& first, const qword& latest);
void log_status_func();
// Writes the 123 bytes to a new file path: 1 when they were written, else 0
// (also when path exists: a log file is never overwritten).
int log_status_save_func(const char* path);

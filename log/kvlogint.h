// Log masks and log retrieval: which packet kinds the handset keeps (the
// operator's mask and the kinds forced on for the status and analyzer
// screens), switching logging on and off, fetching queued packets into the
// log store, the logging screen's fields, and LOGMASK and LOGGING.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log_file_format.h"

struct scr_field_type;

inline constexpr uint32_t kLogMaskStart = 0xFFDEC9FA;
inline constexpr uint32_t kLogForceMask = 0x00008800;  // finger and searcher records
inline constexpr uint32_t kLogMaskFixed = 0x00000005;  // bits 0 and 2: never set
// The packet layout's constants (kLogCodeBase, the header) are in log_file_format.h.
inline constexpr size_t kLogPktHeaderBytes = kLogHeaderBytes;  // length, code, time stamp
inline constexpr uint16_t kLogGetRspBytes = 941;

extern uint32_t log_mask_g;     // the operator's mask
extern uint32_t log_force_g;    // kinds forced on: kLogForceMask or 0
extern uint8_t log_active;      // logging is on (the handset took the mask)
extern uint8_t log_status_ind;  // the next recorded packet starts a new log
extern uint8_t log_queue_status;
extern uint8_t log_percent_g;   // percentage of the store in use
extern uint16_t ex_mem_status;  // what opening the store gave (0: available)

// Start-up: opens the store (recovering what an earlier run left), sets the
// logging screen up and sends the forced kinds alone. Without a store the
// program ends.
void logging_setup();
// Sends mask; true when the handset answered. False at once without a store.
bool set_logmask(uint32_t mask);
// What the handset should have: log_mask_g | log_force_g while logging, else
// log_force_g.
uint32_t get_logmask();
void set_log_force();
void reset_log_force();
// Keeps the forced kinds in step with the screen shown (every loop pass).
void adjust_log_mask(uint8_t scrn);
// 0 on, 1 off, 2 toggle, 3 query; returns whether logging is on afterwards.
bool set_logging(int cmd);
void kv_log(int key);  // Alt-L
void kv_log_on();
void kv_log_off();

// Fetches and dispatches up to six queued packets (main task).
void get_mobile_log();
// For shutdown, from the quitting task before the link closes: no further
// fetch starts, and one in flight is waited for (about a second at most), so
// that a packet the handset has already sent is recorded, not lost.
void log_stop_fetching();
// One log packet as it came from the handset (its length field first, len
// bytes): recorded when its kind is in the mask and logging is on, and given
// to the status screen's gauges when that is shown. False when the packet is
// malformed (its length field is not len, it is shorter than 12 bytes, or its
// kind is 32 or more); nothing is done with it then.
bool log_take_packet(const uint8_t* pkt, size_t len);

// Refreshes the use fields of the logging screen and the percentage.
void update_log_used();
// Ctrl-L: empties the store after a confirmation.
void log_clr_func(int key);
// The logging screen's mask field and bit fields.
int log_mask_func(int op, scr_field_type* field, uintptr_t mask);
int log_mask_func2(int op, scr_field_type* field, uintptr_t key);

// LOGMASK and LOGGING.
void act_logmask(uint32_t mask);
void act_logging(const char* text);

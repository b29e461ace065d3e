// The log store: a fixed-capacity, append-only byte store backed by the file
// kv.log.store (format in docs/log_store.md), and the log files it is saved
// into: the 123-byte status snapshot, then every recorded byte in arrival
// order.
//
// Every record that log_record accepted is in the file when it returns, so a
// crash of the program loses nothing; the file is synced about once a second.
// A store left with records by a run that did not save them is written out as
// a log file by log_init. Sizes are 64-bit.
//
// Appends come from tasks only (the main task, the analyzer in the keyboard
// task, the position task). One task runs at a time and an append makes no
// executive call, so appends never interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "nv/kv_qw.h"
#include "platform/store_file.h"

// Results of the store operations.
enum : int {
  kLogOk = 0,
  kLogFileError = 1,   // the log file could not be written
  kLogStoreError = 2,  // the store's file refused a write or a read
  kLogFull = 3,        // the record does not fit; nothing written
  kLogNotUp = 4,       // no store
};

// Opens the store in the file kv.log.store of the current folder with the
// capacity of the log_store setting, and recovers what an earlier run left in
// it (log_init_text tells what was done). 0, or 2 when the file cannot be
// opened.
int log_init();
// Moves a damaged or foreign store out of the way, under a name it puts in
// *name, and returns a fresh, empty one (nullptr when it cannot).
using log_set_aside_fn = std::unique_ptr<store_io> (*)(std::string* name);
// The same over io (tests: store_io_mem) with capacity bytes.
int log_init_on(std::unique_ptr<store_io> io, uint64_t capacity, log_set_aside_fn set_aside);
// True while a store is open.
bool log_up();
// Closes the store: 0, or 4 when there is none.
int log_release();
// Appends len bytes while recording is on (0 and nothing done while off):
// 0, 2 (write error, counted), 3 (full) or 4.
int log_record(const void* buf, size_t len);
// Empties the store.
void log_reset();
uint64_t log_size();        // bytes recorded
uint64_t log_total_size();  // capacity
// Percentage of the capacity in use, 0..100.
int log_percent(uint64_t used, uint64_t capacity);
// Records refused with 2 since start.
uint32_t log_write_errors();
// Records refused with 3 (they did not fit) since the store was opened.
uint32_t log_full_refusals();
// cmd 0 on, 1 off, 2 toggle, other: unchanged. Returns whether recording is on.
int xms_log_status(int cmd);

// Keeps the current status snapshot (stat_log and phone_min) in the store,
// so that a recovered log is headed by it.
void log_keep_snapshot();
// The time stamps of the log's first and latest records.
extern qword log_start_time, log_last_time;

// Appends the recorded bytes to the file name (created if missing) and empties
// the store: 0; 1 when the file could not be written, 2 when the store could
// not be read (the store is kept in both cases); 4 without a store.
int log_save(const char* name);

// The automatic log file name "M" DD HH MM phone_min[0] "." phone_min[1..3]
// from a time stamp (12 characters and a terminating zero).
void log_auto_name(const qword& stamp, const char* phone_min, char out[13]);
// The n-th variant of a file name: n = 0 the name itself, else "-n" before
// its extension (test.log, test-1.log, test-2.log).
std::string log_name_variant(const std::string& name, int n);
// The typed name of the save-log screen: leading blanks skipped, up to the
// next blank, at most 14 characters.
std::string log_typed_name(const char* text);

// Writes the snapshot and the store to a new file: the first free variant
// of base. Returns 0 with the name used in *used, or 1 (snapshot not
// written) or 2 (packets not written); the store is emptied only on 0.
int log_write_file(const std::string& base, std::string* used);

// At exit: saves a non-empty store under its name (the typed name with the
// logname option, else the automatic one), shows what it does on row 0 and
// leaves a failure in quit_txt. A failed save keeps the store, and says so.
void save_log_func();

// What log_init found and did, for the operator: lines separated by '\n'
// ("" when nothing).
extern char log_init_text[160];

#include "log/xms_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/kv.h"
#include "core/le_bytes.h"
#include "core/settings.h"
#include "log/xms_format.h"
#include "log/xms_reader.h"
#include "log/xms_writer.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"
#include "screen/kv_stat.h"
#include "screen/kv_time.h"

using namespace xms_format;

qword log_start_time{};
qword log_last_time{};
char log_init_text[160] = "";

namespace {

std::unique_ptr<store_io> io;
std::unique_ptr<xms_writer> writer;
uint64_t used = 0;
uint64_t capacity = 0;
bool log_on = false;
uint32_t write_errors = 0;
uint32_t full_refusals = 0;

void snapshot_bytes(uint8_t out[kSnapshotBytes]) {
  stat_log_set_stamps(log_start_time, log_last_time);
  le_put16(stat_log, kStatLogBytes);
  le_put16(stat_log + 2, kStatLogCode);
  std::memcpy(out, stat_log, kStatLogBytes);
  for (size_t i = 0; i < 4; ++i) out[kStatLogBytes + i] = static_cast<uint8_t>(phone_min[i]);
}

// The data records of the store, in order, appended to f: 0, 1 (file), 2
// (store).
int copy_records(std::FILE* f, store_io& src, uint64_t limit) {
  xms_reader rd(src, limit);
  uint8_t type = 0;
  std::vector<uint8_t> rec;
  while (rd.next(type, rec)) {
    if (type != kTypeData || rec.empty()) continue;
    if (std::fwrite(rec.data(), 1, rec.size(), f) != rec.size()) return kLogFileError;
  }
  return rd.stopped() == xms_reader::stop::end ? kLogOk : kLogStoreError;
}

// What an earlier run left in the store: its data bytes, its last snapshot
// and the time of its last record.
struct found_type {
  uint64_t data_bytes = 0;
  bool snapshot = false;
  uint8_t snap[kSnapshotBytes] = {};
  qword last{};
};

found_type scan(xms_reader& rd) {
  found_type f;
  uint8_t type = 0;
  std::vector<uint8_t> rec;
  while (rd.next(type, rec)) {
    if (type == kTypeData) {
      f.data_bytes += rec.size();
      // Position records carry no time of their own (0): as at exit, the log
      // is named after the last handset packet.
      if (rec.size() >= 12 && qw_value(qw_from_bytes(rec.data() + 4)) != 0)
        f.last = qw_from_bytes(rec.data() + 4);
    } else if (type == kTypeSnapshot && rec.size() == kSnapshotBytes) {
      f.snapshot = true;
      std::memcpy(f.snap, rec.data(), kSnapshotBytes);
    }
  }
  return f;
}

void append_text(const char* s) {
  const size_t n = std::strlen(log_init_text);
  std::snprintf(log_init_text + n, sizeof log_init_text - n, "%s%s", n ? "\n" : "", s);
}

// The snapshot, then the data records of src up to limit, into a new file:
// the first free variant of base. 0, 1 (snapshot not written), 2 (packets).
int write_file_from(const std::string& base, store_io& src, uint64_t limit,
                    std::string* used_name) {
  stat_log_set_stamps(log_start_time, log_last_time);
  for (int n = 0; n < 1000; ++n) {
    const std::string name = log_name_variant(base, n);
    if (store_file_exists(name)) continue;
    if (!log_status_save_func(name.c_str())) {
      // Someone made the file in between: the next variant.
      if (store_file_exists(name)) continue;
      return 1;
    }
    if (used_name) *used_name = name;
    std::FILE* f = std::fopen(name.c_str(), "ab");
    if (f == nullptr) return 2;
    int rc = copy_records(f, src, limit);
    if (std::fclose(f) != 0) rc = kLogFileError;
    if (rc == kLogOk) return 0;
    // The packets stay in the store; a cut-short copy of them is not kept.
    std::remove(name.c_str());
    return 2;
  }
  return 1;
}

std::unique_ptr<store_io> set_aside_file(std::string* name) {
  for (int n = 0; n < 1000; ++n) {
    const std::string to = log_name_variant(std::string(kStoreFileName) + ".bad", n);
    if (store_file_exists(to)) continue;
    if (!store_rename(kStoreFileName, to)) return nullptr;
    *name = to;
    return store_io_open_file(kStoreFileName);
  }
  return nullptr;
}

}  // namespace

int log_percent(uint64_t u, uint64_t cap) {
  if (cap == 0) return 0;
  if (u >= cap) return 100;
  // u < cap <= 2^64: u * 100 fits unless u is above 2^57.
  if (u <= UINT64_MAX / 100) return static_cast<int>(u * 100 / cap);
  return static_cast<int>(u / (cap / 100));
}

int log_init() {
  log_init_text[0] = '\0';
  // An open store holds the file's lock: let it go before the file is opened again.
  writer.reset();
  io.reset();
  auto f = store_io_open_file(kStoreFileName);
  if (!f) {
    if (errno == EWOULDBLOCK)
      std::snprintf(log_init_text, sizeof log_init_text,
                    "The log store %s is in use by another program here", kStoreFileName);
    return kLogStoreError;
  }
  return log_init_on(std::move(f), uint64_t{log_store_kib} * 1024, set_aside_file);
}

int log_init_on(std::unique_ptr<store_io> store, uint64_t cap, log_set_aside_fn set_aside) {
  writer.reset();
  io.reset();
  capacity = cap;
  used = 0;
  full_refusals = 0;
  log_on = false;
  log_init_text[0] = '\0';
  std::unique_ptr<store_io> old = std::move(store);
  xms_reader rd(*old);
  const xms_reader::header head = rd.head();
  found_type found;
  if (head == xms_reader::header::ok) found = scan(rd);
  const xms_reader::stop stop = rd.stopped();
  const uint64_t good_end = rd.good_end();
  const bool damaged = head == xms_reader::header::foreign || stop == xms_reader::stop::damaged ||
                       stop == xms_reader::stop::read_err;
  std::string aside;
  if (damaged && set_aside) io = set_aside(&aside);
  if (!io) {
    io = std::move(old);
    // A torn last record is cut off: appends go after the last whole one.
    if (!damaged && stop == xms_reader::stop::torn) io->truncate(good_end);
  }
  store_io& src = old ? *old : *io;
  writer = std::make_unique<xms_writer>(*io, damaged ? 0 : good_end);
  bool keep = false;
  if (found.data_bytes > 0) {
    if (found.snapshot) {
      std::memcpy(stat_log, found.snap, kStatLogBytes);
      // The handset's number names the log file: only four digits are taken
      // from a store, which may be damaged or made by hand; without them the
      // name is the one a store without a snapshot gets.
      const uint8_t* min = found.snap + kStatLogBytes;
      if (std::all_of(min, min + 4, [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        std::memcpy(phone_min, min, 4);
        phone_min[4] = '\0';
      }
      log_start_time = qw_from_bytes(stat_log + 4);
    } else {
      log_start_time = found.last;
    }
    log_last_time = found.last;
    char name[13];
    log_auto_name(log_last_time, phone_min, name);
    std::string saved;
    char text[120];
    const auto n = static_cast<unsigned long long>(found.data_bytes);
    if (write_file_from(name, src, good_end, &saved) == kLogOk) {
      std::snprintf(text, sizeof text,
                    "Recovered %llu bytes of LOG data of an earlier run in file %s", n,
                    saved.c_str());
    } else if (!damaged) {
      keep = true;
      std::snprintf(text, sizeof text,
                    "Could not save %llu bytes of LOG data of an earlier run; kept in %s", n,
                    kStoreFileName);
    } else {
      std::snprintf(text, sizeof text, "Could not save %llu bytes of LOG data of an earlier run",
                    n);
    }
    append_text(text);
  }
  if (damaged) {
    char text[120];
    if (!aside.empty())
      std::snprintf(text, sizeof text, "A damaged log store was set aside as %s", aside.c_str());
    else
      std::snprintf(text, sizeof text, "A damaged log store was emptied");
    append_text(text);
  }
  old.reset();
  if (keep) {
    used = found.data_bytes;
  } else if (!writer->start_empty()) {
    writer.reset();
    io.reset();
    return kLogStoreError;
  }
  return kLogOk;
}

bool log_up() { return writer != nullptr; }

int log_release() {
  if (!writer) return kLogNotUp;
  writer.reset();
  io.reset();
  return kLogOk;
}

int log_record(const void* buf, size_t len) {
  if (!log_on) return kLogOk;
  if (!writer) return kLogNotUp;
  if (used > capacity || len > capacity - used || len > kMaxRecordBytes) {
    ++full_refusals;
    return kLogFull;
  }
  if (len == 0) return kLogOk;
  if (!writer->add(kTypeData, static_cast<const uint8_t*>(buf), len)) {
    ++write_errors;
    return kLogStoreError;
  }
  used += len;
  return kLogOk;
}

void log_reset() {
  if (!writer) return;
  if (!writer->start_empty()) ++write_errors;
  used = 0;
}

uint64_t log_size() { return used; }
uint64_t log_total_size() { return writer ? capacity : 0; }
uint32_t log_write_errors() { return write_errors; }
uint32_t log_full_refusals() { return full_refusals; }

int xms_log_status(int cmd) {
  if (cmd == 0)
    log_on = true;
  else if (cmd == 1)
    log_on = false;
  else if (cmd == 2)
    log_on = !log_on;
  return log_on ? 1 : 0;
}

void log_keep_snapshot() {
  if (!writer) return;
  uint8_t s[kSnapshotBytes];
  snapshot_bytes(s);
  if (!writer->add(kTypeSnapshot, s, sizeof s)) ++write_errors;
}

int log_save(const char* name) {
  if (!writer) return kLogNotUp;
  if (used == 0) return kLogOk;
  std::FILE* f = std::fopen(name, "ab");
  if (f == nullptr) return kLogFileError;
  int rc = copy_records(f, *io, writer->end());
  if (std::fclose(f) != 0 && rc == kLogOk) rc = kLogFileError;
  // A failed save keeps the store, so nothing captured is lost.
  if (rc == kLogOk) log_reset();
  return rc;
}

void log_auto_name(const qword& stamp, const char* min, char out[13]) {
  char t[18];
  if (!cdma_time_format(stamp, t)) std::memset(t, '0', sizeof t);
  char m[4];
  const size_t len = min ? std::strlen(min) : 0;
  for (size_t i = 0; i < 4; ++i) m[i] = i < len ? min[i] : '0';
  const char name[13] = {'M',  t[3], t[4], t[9], t[10], t[12], t[13],
                         m[0], '.',  m[1], m[2], m[3],  '\0'};
  std::memcpy(out, name, sizeof name);
}

std::string log_name_variant(const std::string& name, int n) {
  if (n == 0) return name;
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  const bool ext =
      dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  const std::string suffix = "-" + std::to_string(n);
  return ext ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
}

std::string log_typed_name(const char* text) {
  std::string s;
  size_t i = 0;
  while (text[i] == ' ') ++i;
  while (text[i] != '\0' && text[i] != ' ' && s.size() < 14) s += text[i++];
  return s;
}

int log_write_file(const std::string& base, std::string* used_name) {
  if (!writer) return 1;
  const int rc = write_file_from(base, *io, writer->end(), used_name);
  if (rc == kLogOk) log_reset();
  return rc;
}

void save_log_func() {
  if (used == 0) return;
  std::string base;
  if (logname) base = log_typed_name(log_name_txt);
  if (base.empty()) {
    char name[13];
    log_auto_name(log_last_time, phone_min, name);
    base = name;
  }
  // The name actually used is known only once a free variant is found; show
  // the first candidate free now.
  std::string shown = base;
  for (int n = 0; n < 1000 && store_file_exists(shown); ++n) shown = log_name_variant(base, n + 1);
  char size[24];
  std::snprintf(size, sizeof size, "%10llu", static_cast<unsigned long long>(used));
  scr_draw(0, 0, 0x07, "Saving 9999999999 bytes of LOG data in file");
  scr_draw(7, 0, 0x0E, size);
  scr_draw(45, 0, 0x0A, shown.c_str());
  std::string saved;
  const int rc = log_write_file(base, &saved);
  if (rc == kLogOk) {
    if (saved != shown) {
      scr_draw(45, 0, 0x0A, "                                   ");
      scr_draw(45, 0, 0x0A, saved.c_str());
    }
    return;
  }
  // The store is kept: the next start in this folder writes it out.
  std::snprintf(quit_txt, sizeof quit_txt, "%s; kept in %s",
                rc == 1 ? "Error saving status packet to file" : "Error saving log data to file",
                kStoreFileName);
}

// The log store: capacity, write errors, recovery of what a crash left, and
// the log files it is saved into.
#include "log/xms_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/kv.h"
#include "core/settings.h"
#include "log/crc32.h"
#include "log/log_test_util.h"
#include "log/xms_format.h"
#include "log/xms_writer.h"
#include "nv/kv_clk.h"
#include "platform/file_size_limit_test_util.h"
#include "screen/kv_field.h"
#include "screen/kv_stat.h"

namespace {

using log_test::bytes;
using log_test::packet;
using log_test::read_file;

store_io_mem* mem = nullptr;

// A store in memory, recording.
void open_mem(uint64_t capacity, bytes initial = {}) {
  auto io = std::make_unique<store_io_mem>();
  io->bytes = std::move(initial);
  mem = io.get();
  ASSERT_EQ(log_init_on(std::move(io), capacity, nullptr), kLogOk);
  xms_log_status(0);
}

std::unique_ptr<store_io> fresh_mem(std::string* name) {
  *name = "aside";
  auto io = std::make_unique<store_io_mem>();
  mem = io.get();
  return io;
}

int record(const bytes& b) { return log_record(b.data(), b.size()); }

// What a save writes after the snapshot.
bytes saved_packets(const std::string& name) {
  bytes f = read_file(name);
  if (f.size() < kStatLogBytes) return {};
  return bytes(f.begin() + kStatLogBytes, f.end());
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The store's file bytes after writing these records.
bytes store_with(std::initializer_list<bytes> records) {
  store_io_mem io;
  xms_writer w(io, 0);
  w.start_empty();
  for (const bytes& r : records) w.add(xms_format::kTypeData, r.data(), r.size());
  return io.bytes;
}

TEST(LogStore, CapacityEdges) {
  struct row {
    const char* what;
    uint64_t capacity;
    std::vector<size_t> lens;
    std::vector<int> results;
    uint64_t used;
  } rows[] = {
      {"exactly full", 30, {10, 20}, {0, 0}, 30},
      {"one byte over", 30, {10, 21}, {0, kLogFull}, 10},
      {"full, then a small one still fits nothing", 30, {30, 1}, {0, kLogFull}, 30},
      {"1- and 3-byte records", 10, {1, 3}, {0, 0}, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    open_mem(r.capacity);
    for (size_t i = 0; i < r.lens.size(); ++i)
      EXPECT_EQ(record(bytes(r.lens[i], static_cast<uint8_t>(i + 1))), r.results[i]);
    EXPECT_EQ(log_size(), r.used);
    EXPECT_EQ(log_full_refusals(), std::count(r.results.begin(), r.results.end(), kLogFull));
  }
}

TEST(LogStore, OneAndThreeByteRecordsReadBackExactly) {
  log_test::temp_dir dir;
  open_mem(10);
  const bytes one = {0xA1}, three = {0xB1, 0xB2, 0xB3};
  ASSERT_EQ(record(one), kLogOk);
  ASSERT_EQ(record(three), kLogOk);
  ASSERT_EQ(log_save("x.log"), kLogOk);
  EXPECT_EQ(read_file("x.log"), cat({one, three}));
}

TEST(LogStore, RecordingOffDoesNothing) {
  open_mem(100);
  xms_log_status(1);
  EXPECT_EQ(record(bytes(5, 1)), kLogOk);
  EXPECT_EQ(log_size(), 0u);
  EXPECT_EQ(xms_log_status(2), 1);
  EXPECT_EQ(xms_log_status(2), 0);
  log_release();
  xms_log_status(0);
  EXPECT_EQ(record(bytes(5, 1)), kLogNotUp);
}

TEST(LogStore, WriteErrorIsResult2AndCounted) {
  open_mem(1000);
  EXPECT_EQ(record(bytes(20, 1)), kLogOk);
  const uint32_t errors = log_write_errors();
  mem->fail_beyond = mem->bytes.size() + 15;  // the disk fills up
  EXPECT_EQ(record(bytes(20, 2)), kLogStoreError);
  EXPECT_EQ(log_write_errors(), errors + 1);
  EXPECT_EQ(log_size(), 20u);
  mem->fail_beyond = UINT64_MAX;
  EXPECT_EQ(record(bytes(3, 3)), kLogOk);
  // What is in the store reads back whole: the refused record left nothing.
  log_test::temp_dir dir;
  ASSERT_EQ(log_save("a.log"), kLogOk);
  EXPECT_EQ(read_file("a.log"), cat({bytes(20, 1), bytes(3, 3)}));
  EXPECT_EQ(log_size(), 0u);
}

TEST(LogStore, PercentIn64Bits) {
  const uint64_t gib4 = uint64_t{4} << 30;
  EXPECT_EQ(log_percent(gib4 / 2, gib4), 50);
  EXPECT_EQ(log_percent(gib4 - 1, gib4), 99);
  EXPECT_EQ(log_percent(gib4, gib4), 100);
  EXPECT_EQ(log_percent(uint64_t{3} << 30, (uint64_t{4194303} * 1024)), 75);
  EXPECT_EQ(log_percent(0, 0), 0);
}

TEST(LogFile, AutomaticNameAndVariants) {
  clk_julian_type j{1996, 1, 4, 15, 33, 20};
  const uint64_t secs = clk_julian_to_secs(j);
  char name[13];
  log_auto_name(qw_make(secs * 1600 * 32768), "1234", name);
  EXPECT_STREQ(name, "M0415331.234");
  EXPECT_EQ(log_name_variant("M0415331.234", 0), "M0415331.234");
  EXPECT_EQ(log_name_variant("M0415331.234", 2), "M0415331-2.234");
  EXPECT_EQ(log_name_variant("mobile", 1), "mobile-1");
  EXPECT_EQ(log_typed_name("  test.log"), "test.log");
  EXPECT_EQ(log_typed_name("mobile.log  "), "mobile.log");
  EXPECT_EQ(log_typed_name("abcdefghijklmnopq"), "abcdefghijklmn");
}

TEST(LogFile, NeverOverwritesAnExistingLog) {
  log_test::temp_dir dir;
  {
    std::FILE* f = std::fopen("test.log", "wb");
    std::fputs("earlier", f);
    std::fclose(f);
  }
  open_mem(1000);
  const bytes p = packet(11, 27, 5);
  record(p);
  std::string used;
  ASSERT_EQ(log_write_file("test.log", &used), 0);
  EXPECT_EQ(used, "test-1.log");
  EXPECT_EQ(read_file("test.log"), bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  const bytes f = read_file("test-1.log");
  ASSERT_EQ(f.size(), kStatLogBytes + p.size());
  EXPECT_EQ(f[0], kStatLogBytes);
  EXPECT_EQ(f[2] | f[3] << 8, kStatLogCode);
  EXPECT_EQ(saved_packets("test-1.log"), p);
  EXPECT_EQ(log_size(), 0u);
}

TEST(LogFile, TypedNameWithLeadingBlanks) {
  log_test::temp_dir dir;
  open_mem(1000);
  const bytes p = packet(3, 14, 1);
  record(p);
  logname = 1;
  std::strcpy(log_name_txt, "  test.log  ");
  quit_txt[0] = '\0';
  save_log_func();
  logname = 0;
  EXPECT_STREQ(quit_txt, "");
  EXPECT_EQ(saved_packets("test.log"), p);
  EXPECT_EQ(log_size(), 0u);
}

TEST(LogFile, FailedSaveKeepsTheStore) {
  log_test::temp_dir dir;
  open_mem(1000);
  record(packet(1, 16, 1));
  EXPECT_EQ(log_write_file("no-such-dir/x.log", nullptr), 1);
  EXPECT_EQ(log_size(), 16u);
  logname = 1;
  std::strcpy(log_name_txt, "no-dir/a.log");
  quit_txt[0] = '\0';
  save_log_func();
  logname = 0;
  EXPECT_NE(std::strstr(quit_txt, "kept in kv.log.store"), nullptr) << quit_txt;
  EXPECT_EQ(log_size(), 16u);
  // An empty store writes no file.
  log_reset();
  EXPECT_EQ(log_save("empty.log"), kLogOk);
  EXPECT_FALSE(log_test::exists("empty.log"));
}

// A disk that fills up during a save: the save fails, no log file (empty or
// cut short) is left behind, and the packets stay in the store.
TEST(LogFile, FullDiskLeavesNoFileAndKeepsTheStore) {
  log_test::temp_dir dir;
  struct full_case {
    rlim_t room;  // bytes a file may grow to
    int rc;
  };
  const full_case cases[] = {{0, 1}, {kStatLogBytes + 10, 2}};
  for (const full_case& c : cases) {
    open_mem(1000);
    record(packet(1, 40, 1));
    int rc = 0;
    {
      file_size_limit full(c.room);
      rc = log_write_file("full.log", nullptr);
    }
    EXPECT_EQ(rc, c.rc) << c.room;
    EXPECT_FALSE(log_test::exists("full.log")) << c.room;
    EXPECT_FALSE(log_test::exists("full-1.log")) << c.room;
    EXPECT_FALSE(log_test::exists(".full.log.part")) << c.room;
    EXPECT_EQ(log_size(), 40u) << c.room;
  }
}

// What a store left by a run that did not save becomes at the next start.
// A store that kills its process in the middle of a save, as an operator's
// kill -9 would.
struct killed_mid_read : store_io_mem {
  int reads_left = 0;
  bool read(uint64_t off, void* dst, size_t n) override {
    if (reads_left-- == 0) raise(SIGKILL);
    return store_io_mem::read(off, dst, n);
  }
};

// A save killed half way leaves no cut-short log under the log's name (the
// store still holds every packet); the next save takes that name, whole.
TEST(LogFile, ASaveKilledHalfWayLeavesNoLogUnderItsName) {
  log_test::temp_dir dir;
  std::vector<bytes> packets;
  bytes all;
  for (int i = 0; i < 3000; ++i) {
    packets.push_back(packet(static_cast<uint8_t>(i % 20), 40, static_cast<uint8_t>(i), i));
    all.insert(all.end(), packets.back().begin(), packets.back().end());
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto io = std::make_unique<killed_mid_read>();
    killed_mid_read* k = io.get();
    if (log_init_on(std::move(io), 1 << 20, nullptr) != kLogOk) _exit(1);
    xms_log_status(0);
    for (const bytes& p : packets) log_record(p.data(), p.size());
    k->reads_left = 4000;  // two reads a record: past the 2000th of 3000
    log_write_file("kill.log", nullptr);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(log_test::exists("kill.log"));
  EXPECT_FALSE(log_test::exists("kill-1.log"));
  open_mem(1 << 20);
  for (const bytes& p : packets) record(p);
  std::string used;
  ASSERT_EQ(log_write_file("kill.log", &used), kLogOk);
  EXPECT_EQ(used, "kill.log");
  EXPECT_EQ(saved_packets("kill.log"), all);
  EXPECT_FALSE(log_test::exists(".kill.log.part"));
}

TEST(LogRecovery, Table) {
  const bytes a = packet(1, 16, 1, 1000), b = packet(3, 22, 2, 2000), c = packet(7, 30, 3, 3000);
  const bytes whole = store_with({a, b, c});
  bytes torn = whole;
  torn.resize(torn.size() - 5);  // a crash in the middle of the last append
  bytes zero_tail = whole;
  zero_tail.resize(zero_tail.size() + 300, 0);  // a power loss after the file grew
  bytes flipped = whole;
  flipped[16 + 9 + 3] ^= 0x40;  // a byte of the first record's data
  bytes garbage_mid = store_with({a, b});
  const bytes rest = store_with({c});
  garbage_mid.insert(garbage_mid.end(), 40, 0x5A);
  garbage_mid.insert(garbage_mid.end(), rest.begin() + 16, rest.end());
  bytes huge_len = store_with({a});
  huge_len.insert(huge_len.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 9, 9});
  const bytes foreign = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};

  struct row {
    const char* what;
    bytes store;
    bytes recovered;  // the log file's packets; empty: no file
    bool set_aside;
  } rows[] = {
      {"empty file", {}, {}, false},
      {"whole records", whole, cat({a, b, c}), false},
      {"torn last record cut off", torn, cat({a, b}), false},
      {"zeros after the last record", zero_tail, cat({a, b, c}), false},
      {"a bad first record with more after it", flipped, {}, true},
      {"garbage in the middle", garbage_mid, cat({a, b}), true},
      {"a length beyond any record", huge_len, cat({a}), true},
      {"another program's file", foreign, {}, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    log_test::temp_dir dir;
    auto io = std::make_unique<store_io_mem>();
    io->bytes = r.store;
    mem = io.get();
    ASSERT_EQ(log_init_on(std::move(io), 1000, fresh_mem), kLogOk);
    const std::string text = log_init_text;
    EXPECT_EQ(text.find("set aside") != std::string::npos, r.set_aside) << text;
    EXPECT_EQ(log_size(), 0u);
    if (r.recovered.empty()) {
      EXPECT_EQ(text.find("Recovered"), std::string::npos) << text;
      continue;
    }
    // The name comes from the last whole record's time stamp.
    char name[13];
    log_auto_name(log_last_time, phone_min, name);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(r.recovered.size()) + " bytes"), std::string::npos) << text;
    EXPECT_EQ(saved_packets(name), r.recovered);
    // The store starts afresh and takes records again.
    xms_log_status(0);
    EXPECT_EQ(record(a), kLogOk);
  }
}

TEST(LogRecovery, SnapshotKeptInTheStoreHeadsTheRecoveredLog) {
  log_test::temp_dir dir;
  open_mem(1000);
  std::memset(stat_log, 0, kStatLogBytes);
  std::memcpy(stat_log + 30, "SNAP", 4);
  std::strcpy(phone_min, "4321");
  const bytes p = packet(11, 27, 9, 5000);
  record(p);
  log_start_time = log_last_time = qw_make(5000);
  log_keep_snapshot();
  const bytes file = mem->bytes;  // the run dies here
  std::memset(stat_log, 0, kStatLogBytes);
  phone_min[0] = '\0';
  auto io = std::make_unique<store_io_mem>();
  io->bytes = file;
  ASSERT_EQ(log_init_on(std::move(io), 1000, fresh_mem), kLogOk);
  char name[13];
  log_auto_name(qw_make(5000), "4321", name);
  const bytes f = read_file(name);
  ASSERT_EQ(f.size(), kStatLogBytes + p.size()) << log_init_text;
  EXPECT_EQ(std::memcmp(f.data() + 30, "SNAP", 4), 0);
  EXPECT_EQ(bytes(f.begin() + kStatLogBytes, f.end()), p);
}

// The handset's number in a damaged or hand-made store's snapshot names no
// file outside this folder: anything but four digits gives the name of a
// store without a snapshot; the snapshot still heads the log.
TEST(LogRecovery, OnlyDigitsOfTheSnapshotNameTheLog) {
  const bytes p = packet(11, 27, 9, 5000);
  const struct {
    const char* stored;  // the four bytes after the snapshot
    const char* named;   // the number in the recovered log's name
  } cases[] = {{"/../", ""}, {"12/4", ""}, {"12\0\0", ""}, {"0987", "0987"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    log_test::temp_dir dir;
    open_mem(1000);
    std::memset(stat_log, 0, kStatLogBytes);
    std::memcpy(stat_log + 30, "SNAP", 4);
    std::memcpy(phone_min, c.stored, 4);
    record(p);
    log_start_time = log_last_time = qw_make(5000);
    log_keep_snapshot();
    const bytes file = mem->bytes;
    phone_min[0] = '\0';
    auto io = std::make_unique<store_io_mem>();
    io->bytes = file;
    ASSERT_EQ(log_init_on(std::move(io), 1000, fresh_mem), kLogOk);
    char name[13];
    log_auto_name(qw_make(5000), c.named, name);
    const bytes f = read_file(name);
    ASSERT_EQ(f.size(), kStatLogBytes + p.size()) << log_init_text;
    EXPECT_EQ(std::memcmp(f.data() + 30, "SNAP", 4), 0);
    EXPECT_NE(std::strstr(log_init_text, name), nullptr) << log_init_text;
  }
  phone_min[0] = '\0';
}

// A drive ends with a position record more often than not: its time stamp
// of 0 must not name the recovered log (M0600000...) nor become its last time.
TEST(LogRecovery, APositionRecordLastDoesNotNameTheLog) {
  log_test::temp_dir dir;
  const bytes a = packet(15, 40, 1, 0x0114151BDE400000), gps = packet(20, 43, 2, 0);
  auto io = std::make_unique<store_io_mem>();
  io->bytes = store_with({a, gps});
  phone_min[0] = '\0';
  ASSERT_EQ(log_init_on(std::move(io), 1000, fresh_mem), kLogOk);
  char name[13];
  log_auto_name(qw_make(0x0114151BDE400000), "", name);
  EXPECT_NE(std::strstr(log_init_text, name), nullptr) << log_init_text;
  const bytes f = read_file(name);
  ASSERT_EQ(f.size(), kStatLogBytes + a.size() + gps.size());
  EXPECT_EQ(qw_value(qw_from_bytes(f.data() + 12)), 0x0114151BDE400000u);  // the latest packet
}

TEST(LogRecovery, AStoreLargerThanTheCapacityIsRecoveredWhole) {
  log_test::temp_dir dir;
  const bytes a = packet(1, 16, 1, 1000), b = packet(3, 22, 2, 2000);
  auto io = std::make_unique<store_io_mem>();
  io->bytes = store_with({a, b});
  phone_min[0] = '\0';
  ASSERT_EQ(log_init_on(std::move(io), 20, fresh_mem), kLogOk);
  char name[13];
  log_auto_name(qw_make(2000), "", name);
  EXPECT_EQ(saved_packets(name), cat({a, b})) << log_init_text;
  EXPECT_EQ(log_size(), 0u);
  EXPECT_EQ(log_total_size(), 20u);
}

TEST(LogRecovery, UnwritableRecoveryKeepsTheStore) {
  log_test::temp_dir dir;
  const bytes a = packet(1, 16, 1, 1000);
  char name[13];
  log_auto_name(qw_make(1000), "", name);
  ASSERT_EQ(mkdir(name, 0755), 0);  // the name is taken by a folder: no file
  for (int n = 1; n < 1000; ++n) mkdir(log_name_variant(name, n).c_str(), 0755);
  auto io = std::make_unique<store_io_mem>();
  io->bytes = store_with({a});
  phone_min[0] = '\0';
  ASSERT_EQ(log_init_on(std::move(io), 1000, fresh_mem), kLogOk);
  EXPECT_NE(std::strstr(log_init_text, "kept in kv.log.store"), nullptr) << log_init_text;
  EXPECT_EQ(log_size(), a.size());
}

}  // namespace

namespace {

// The check values of docs/log_store.md.
TEST(LogStoreFormat, CheckValues) {
  store_io_mem io;
  xms_writer w(io, 0);
  ASSERT_TRUE(w.start_empty());
  EXPECT_EQ(io.bytes,
            bytes({0x4b, 0x56, 0x4c, 0x53, 0x54, 0x4f, 0x52, 0x45, 1, 0, 0, 0, 0, 0, 0, 0}));
  const bytes p = {0x0d, 0, 0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0xab};
  ASSERT_TRUE(w.add(xms_format::kTypeData, p.data(), p.size()));
  const bytes rec(io.bytes.begin() + 16, io.bytes.end());
  EXPECT_EQ(rec, bytes({0xe6, 0xa5, 0xb7, 0xe9, 0x0d, 0, 0, 0, 1, 0x0d, 0,
                        0x01, 0x10, 0,    0,    0,    0, 0, 0, 0, 0,    0xab}));
  const uint8_t nine[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32_update(0, nine, sizeof nine), 0xCBF43926u);
}

}  // namespace

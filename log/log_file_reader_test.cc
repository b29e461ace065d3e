/*
 * Checks the packet reader's three ways of walking a file against each other and against offsets
 * and damage worked out by hand. Most tests build a file in memory and pass it to one helper,
 * which reads it with next(), then with each() and each_run() on new readers, and returns the
 * offsets and damage for the test to compare. Because the helper holds the agreement checks, each
 * file given to it tests all three walks. Two cases drive next() directly: the header fields and a
 * source that fails partway.
 */
#include "log/log_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/log_packet_build.h"

namespace {

struct read_result {
  std::vector<uint64_t> offsets;
  log_damage damage;
};

read_result read_all(const log_bytes& file, size_t chunk = SIZE_MAX) {
  memory_source src(file.data(), file.size(), chunk);
  log_file_reader r(src);
  read_result out;
  log_packet p;
  while (r.next(p)) {
    // offset() has already moved past the packet when next() returns, so the packet began length
    // bytes earlier.
    EXPECT_EQ(p.offset, r.offset() - p.length);
    out.offsets.push_back(p.offset);
  }
  EXPECT_FALSE(r.next(p)) << "a finished reader stays finished";
  out.damage = r.damage();

  // each() hands out the same packets and stops at the same damage.
  memory_source again(file.data(), file.size(), chunk);
  log_file_reader e(again);
  std::vector<uint64_t> offsets;
  e.each([&](const log_packet& q) { offsets.push_back(q.offset); });
  EXPECT_EQ(offsets, out.offsets);
  EXPECT_EQ(e.offset(), r.offset());
  EXPECT_EQ(log_damage_text(e.damage()), log_damage_text(out.damage));

  // each_run() hands out the same bytes, back to back, in runs whose packets
  // are the same.
  memory_source runs_src(file.data(), file.size(), chunk);
  log_file_reader runs(runs_src);
  std::vector<uint64_t> run_offsets;
  // Where the next run must begin: a gap or an overlap between runs shows as a mismatch with
  // offset.
  uint64_t next = 0;
  runs.each_run([&](const uint8_t* data, size_t n, uint64_t offset) {
    EXPECT_EQ(offset, next);
    EXPECT_GT(n, 0u);
    EXPECT_TRUE(std::equal(data, data + n, file.begin() + static_cast<ptrdiff_t>(offset)));
    const LeView run(data, n);
    // Steps by the length fields, which the reader has checked to be at least 12, so the loop
    // moves on and lands exactly on n. A run of 138 bytes gives 0, then 123, then ends.
    for (size_t at = 0; at < n; at += *run.u16(at)) run_offsets.push_back(offset + at);
    next = offset + n;
  });
  EXPECT_EQ(run_offsets, out.offsets);
  EXPECT_EQ(runs.offset(), r.offset());
  EXPECT_EQ(log_damage_text(runs.damage()), log_damage_text(out.damage));
  return out;
}

log_bytes two_packets() {
  log_bytes f = log_build_snapshot({});
  log_append(f, log_build(0x1001, 0x123456789ABCull, {1, 2, 3}));
  return f;
}

TEST(LogFileReader, HandsOutEveryPacketWhateverTheSourceChunks) {
  log_bytes f = two_packets();
  log_append(f, log_build(0x101F, 7, log_bytes(65535 - 12, 0xAB)));  // the longest packet
  log_append(f, log_build(0x1000, 0, {}));                           // header only
  // The size_t braces give the list one element type; a plain 1 beside SIZE_MAX would not compile.
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{4096}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    read_result r = read_all(f, chunk);
    // The snapshot is 123 bytes and the second packet 12 + 3 = 15, so the longest starts at 138
    // and the header-only one 65535 bytes later.
    EXPECT_EQ(r.offsets, (std::vector<uint64_t>{0, 123, 138, 138 + 65535}));
    EXPECT_EQ(r.damage.kind, log_damage_kind::none);
  }
}

TEST(LogFileReader, PacketsAcrossManyBlocksAndAtTheEndOfOne) {
  // About 1 MiB of packets of every length from 12 to 300, so that packets
  // lie across the reader's blocks at every offset; then a torn tail.
  log_bytes f;
  std::vector<uint64_t> want;
  for (size_t i = 0; f.size() < (1u << 20); ++i) {
    want.push_back(f.size());
    log_append(f, log_build(0x1001, i, log_bytes(i % 289, static_cast<uint8_t>(i))));
  }
  // The loop may overshoot 1 MiB by part of a packet, so the tail's offset is taken from the file
  // itself.
  const size_t sound = f.size();
  f.push_back(0x20);
  // 4093 does not divide the 262144-byte block, so block ends do not fall on multiples of the
  // chunk.
  for (size_t chunk : {size_t{4093}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    read_result r = read_all(f, chunk);
    EXPECT_EQ(r.offsets, want);
    EXPECT_EQ(r.damage.kind, log_damage_kind::torn_tail);
    EXPECT_EQ(r.damage.offset, sound);
  }
}

TEST(LogFileReader, PacketFieldsComeFromTheHeader) {
  log_bytes f = two_packets();
  memory_source src(f.data(), f.size());
  log_file_reader r(src);
  log_packet p;
  ASSERT_TRUE(r.next(p));
  EXPECT_EQ(p.code, kStatLogCode);
  EXPECT_EQ(p.bit(), -1);
  ASSERT_TRUE(r.next(p));
  EXPECT_EQ(p.length, 15);
  EXPECT_EQ(p.code, 0x1001);
  EXPECT_EQ(p.bit(), 1);
  // The value fills both 32-bit halves that the reader joins: 0x56789ABC low and 0x1234 high.
  EXPECT_EQ(p.stamp, 0x123456789ABCull);
  EXPECT_EQ(p.data[14], 3);
  EXPECT_FALSE(r.next(p));
  // next() returns false for the end and for damage alike; only this tells them apart.
  EXPECT_FALSE(r.damaged());
  EXPECT_EQ(r.offset(), f.size());
}

TEST(LogFileReader, EmptyFileIsSound) {
  read_result r = read_all({});
  EXPECT_TRUE(r.offsets.empty());
  EXPECT_EQ(r.damage.kind, log_damage_kind::none);
}

// Each kind of damage after one whole packet: reading stops there, says
// where, and hands out nothing of the damaged packet.
TEST(LogFileReader, StopsAtDamageAndSaysWhere) {
  struct damage_case {
    const char* name;
    log_bytes tail;
    log_damage_kind kind;
    std::string text;
  };
  log_bytes cut = log_build(0x100F, 1, log_bytes(40, 0));
  // The length field still says 12 + 40 = 52, but 30 bytes remain.
  cut.resize(30);
  const damage_case cases[] = {
      {"length below 12",
       {11, 0, 0x0F, 0x10, 0, 0, 0, 0, 0, 0, 0, 0},
       log_damage_kind::short_length,
       "damaged at offset 15: length 11 below 12"},
      {"length 0",
       {0, 0},
       log_damage_kind::short_length,
       "damaged at offset 15: length 0 below 12"},
      {"code below the kinds", log_build(0x0FFF, 0, {}), log_damage_kind::bad_code,
       "damaged at offset 15: code 0x0FFF is not a log code"},
      {"code above the kinds", log_build(0x1020, 0, {}), log_damage_kind::bad_code,
       "damaged at offset 15: code 0x1020 is not a log code"},
      {"snapshot code neighbour", log_build(0x1FFF, 0, {}), log_damage_kind::bad_code,
       "damaged at offset 15: code 0x1FFF is not a log code"},
      {"length past the end", cut, log_damage_kind::past_end,
       "damaged at offset 15: length 52 runs past the end of the file (30 bytes left)"},
      {"one byte left",
       {0x7B},
       log_damage_kind::torn_tail,
       "damaged at offset 15: torn tail: the file ends 1 byte into a packet header"},
      {"length and code only",
       {20, 0, 0x01, 0x10},
       log_damage_kind::torn_tail,
       "damaged at offset 15: torn tail: the file ends 4 bytes into a packet header"},
      {"header cut in the stamp",
       {20, 0, 0x01, 0x10, 9, 9, 9},
       log_damage_kind::torn_tail,
       "damaged at offset 15: torn tail: the file ends 7 bytes into a packet header"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_bytes f = log_build(0x1001, 5, {1, 2, 3});
    log_append(f, c.tail);
    log_append(f, log_build(0x1001, 6, {}));  // whole, but after the damage (or inside it)
    // Without the cut, the appended 12 bytes would count as part of the tail: the one-byte case
    // would have 13 bytes, enough for a header, and the 30 bytes left would be 42.
    if (c.kind == log_damage_kind::past_end || c.kind == log_damage_kind::torn_tail) {
      f.resize(15 + c.tail.size());  // these are about the end of the file
    }
    for (size_t chunk : {size_t{1}, SIZE_MAX}) {
      read_result r = read_all(f, chunk);
      EXPECT_EQ(r.offsets, std::vector<uint64_t>{0});
      EXPECT_EQ(r.damage.kind, c.kind);
      EXPECT_EQ(r.damage.offset, 15u);
      EXPECT_EQ(log_damage_text(r.damage), c.text);
    }
  }
}

// Gives out the good bytes, then returns -1 where a finished source would report its end. It keeps
// a reference, so the vector must outlive it.
class failing_source : public byte_source {
 public:
  explicit failing_source(const log_bytes& good) : good_(good) {}
  long read(uint8_t* buf, size_t n) override {
    if (at_ == good_.size()) return -1;
    size_t take = std::min(n, good_.size() - at_);
    std::memcpy(buf, good_.data() + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }
  std::string error() const override { return "Input/output error"; }

 private:
  const log_bytes& good_;
  size_t at_ = 0;
};

TEST(LogFileReader, ReadErrorIsNotTakenForTheEnd) {
  log_bytes f = two_packets();
  // Leaves 12 of the second packet's 15 bytes: a whole header whose length runs past what is
  // there. A reader that took the failure for the end would report past_end instead.
  f.resize(f.size() - 3);  // the error strikes inside the second packet
  failing_source src(f);
  log_file_reader r(src);
  log_packet p;
  EXPECT_TRUE(r.next(p));
  EXPECT_FALSE(r.next(p));
  EXPECT_EQ(r.damage().kind, log_damage_kind::read_error);
  // The offset is where the unfinished packet begins, 123, not 135 where the source failed.
  EXPECT_EQ(log_damage_text(r.damage()), "read error at offset 123: Input/output error");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The bytes read ahead of a packet are hidden from its readers, so that the
// sanitizer catches a decoder that reads past its packet's own length.
TEST(LogFileReaderDeathTest, ReadingPastAPacketIsCaught) {
  // The second packet follows the first in the file, so the byte read at p.data[123] is inside the
  // reader's own buffer. A plain bounds check of the allocation would let it pass; only the
  // poisoning makes it fail.
  log_bytes f = two_packets();
  EXPECT_DEATH(
      {
        memory_source src(f.data(), f.size());
        log_file_reader r(src);
        log_packet p;
        r.next(p);
        volatile uint8_t past = p.data[p.length];
        (void)past;
      },
      "use-after-poison");
}
#endif

/*
 * Builds valid searcher and finger records byte by byte, then checks that the two readers return
 * the bytes put in and refuse damaged or cut-short records. Each refusal test starts from a fresh
 * good record and changes one thing, so a refusal can be traced to that change. Accepted records
 * go on to the inline helpers for energy, peak and gain. Records that end early are handed over in
 * vectors of just that size, which lets a memory checker catch a read beyond them.
 */
#include "analyzer/srch_rec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Overwrites two existing bytes, low byte first, and never grows the vector, so r must already
// hold at + 2 bytes. The tests also use it to damage a finished record.
void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A searcher record with n energies 100, 101, ...; length as the record says.
std::vector<uint8_t> searcher(uint16_t n) {
  std::vector<uint8_t> r(kSrchRecHeaderBytes + 2 * n);
  put16(r, 0, static_cast<uint16_t>(r.size()));
  put16(r, 2, kSrchRecCode);
  // Eight different bytes, so a swapped or shifted byte in the stamp shows: 0x10 at offset 4 is
  // the lowest byte and 0x17 at offset 11 the highest.
  for (int i = 0; i < 8; ++i) r[4 + i] = static_cast<uint8_t>(0x10 + i);
  r[12] = 3;
  r[13] = 16;
  r[14] = 2;
  // PN offset 0x123 has bit 8 set, so a mask of only eight bits would return 0x23 and fail the
  // test.
  put16(r, 15, kSrchPilotActive | 0x0123);
  put16(r, 17, 0x4321);
  put16(r, 23, n);
  for (uint16_t i = 0; i < n; ++i)
    put16(r, kSrchRecHeaderBytes + 2 * i, static_cast<uint16_t>(100 + i));
  return r;
}

std::vector<uint8_t> finger() {
  std::vector<uint8_t> r(kFingRecBytes);
  put16(r, 0, kFingRecBytes);
  put16(r, 2, kFingRecCode);
  for (int f = 0; f < 3; ++f) {
    put16(r, 12 + 2 * f, static_cast<uint16_t>(100 * f + 7));
    put16(r, 18 + 2 * f, static_cast<uint16_t>(0x1000 + f));
    // The middle finger is idle. Its PN offset and position are still filled in, because the
    // reader must return them whatever the energy.
    r[24 + f] = static_cast<uint8_t>(f == 1 ? 0 : 50 + f);
  }
  return r;
}

TEST(SearcherRecord, ReadsEveryField) {
  std::vector<uint8_t> r = searcher(4);
  srch_rec_type s{};
  ASSERT_TRUE(srch_rec_read(r.data(), r.size(), s));
  // 25 header bytes plus 4 energies of 2 bytes.
  EXPECT_EQ(s.length, 33);
  EXPECT_EQ(qw_value(s.stamp), 0x1716151413121110ull);
  EXPECT_EQ(s.gain_index, 3);
  EXPECT_EQ(srch_rec_gain(s), 32);
  EXPECT_EQ(s.integ_len, 16);
  EXPECT_EQ(s.noncoh_count, 2);
  EXPECT_EQ(s.pilot & kSrchPilotPnMask, 0x123);
  EXPECT_TRUE(s.pilot & kSrchPilotActive);
  EXPECT_EQ(s.win_end, 0x4321);
  ASSERT_EQ(s.count, 4);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(srch_rec_energy(s, i), 100 + i);
  // Index 4 is the first past the end: it would need bytes 8 and 9 of an 8-byte run.
  EXPECT_EQ(srch_rec_energy(s, 4), 0);

  // The shortest valid record, 25 bytes. s still holds the previous result, so count 0 also shows
  // that the reader overwrites it.
  std::vector<uint8_t> none = searcher(0);
  ASSERT_TRUE(srch_rec_read(none.data(), none.size(), s));
  EXPECT_EQ(s.count, 0);
}

// The peak is the largest of all the values, wherever it lies in the run
// (the values are read several at a time), and 0 without energies.
TEST(SearcherRecord, PeakIsTheLargestEnergy) {
  // The peak is placed first, last and in the ninth place, in runs of up to nine values. 65535
  // would lose if compared as signed, and 0x00FF against 0x0100 would come out wrong if the bytes
  // were compared in swapped order.
  const std::vector<std::vector<uint16_t>> lists = {
      {},
      {7},
      {3, 9, 2},
      {1, 2, 3, 4, 5, 6, 7, 65535},
      {1, 2, 3, 4, 5, 6, 7, 8, 900},
      {900, 2, 3, 4, 5, 6, 7, 8, 9},
      {0x00FF, 0x0100, 0x00FE},
  };
  for (const std::vector<uint16_t>& e : lists) {
    std::vector<uint8_t> bytes(2 * e.size());
    for (size_t i = 0; i < e.size(); ++i) le_put16(bytes.data() + 2 * i, e[i]);
    srch_rec_type s{};
    s.count = static_cast<uint16_t>(e.size());
    s.energies = bytes.data();
    uint16_t want = 0;
    // The expected peak comes from the one-at-a-time reader, so the two ways of reading the
    // energies must agree.
    for (uint16_t i = 0; i < s.count; ++i) want = std::max(want, srch_rec_energy(s, i));
    EXPECT_EQ(srch_rec_peak(s), want) << e.size() << " values";
  }
  srch_rec_type none{};
  none.count = 5;  // but no energies
  EXPECT_EQ(srch_rec_peak(none), 0);
}

TEST(SearcherRecord, RefusesWhatWouldBeReadPastItsEnd) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
    size_t avail_cut;  // bytes taken off the buffer handed over
  };
  // The good record has 33 bytes. Count 5 would need 35. Count 65535 would need 131095, which cut
  // to 16 bits is 23 and would seem to fit, so the size must be computed in a wider type. Length
  // 32 ends in the middle of the last energy.
  const Case cases[] = {
      {"count runs past the record", [](std::vector<uint8_t>& r) { put16(r, 23, 5); }, 0},
      {"count 65535", [](std::vector<uint8_t>& r) { put16(r, 23, 0xFFFF); }, 0},
      {"length beyond the buffer", [](std::vector<uint8_t>&) {}, 1},
      {"length shorter than the header",
       [](std::vector<uint8_t>& r) { put16(r, 0, kSrchRecHeaderBytes - 1); }, 0},
      {"length shorter than the energies", [](std::vector<uint8_t>& r) { put16(r, 0, 32); }, 0},
      {"finger code", [](std::vector<uint8_t>& r) { put16(r, 2, kFingRecCode); }, 0},
      {"gain index 4", [](std::vector<uint8_t>& r) { r[12] = 4; }, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = searcher(4);
    c.spoil(r);
    // Hand over a copy of exactly the bytes at hand, so that ASan sees any
    // read past them.
    std::vector<uint8_t> at_hand(r.begin(), r.end() - static_cast<long>(c.avail_cut));
    srch_rec_type s{};
    EXPECT_FALSE(srch_rec_read(at_hand.data(), at_hand.size(), s)) << c.what;
  }
  // Every shorter prefix, from no bytes at all to 32, while the length field, where present, still
  // says 33.
  for (size_t avail = 0; avail < 33; ++avail) {
    std::vector<uint8_t> r = searcher(4);
    std::vector<uint8_t> at_hand(r.begin(), r.begin() + static_cast<long>(avail));
    srch_rec_type s{};
    EXPECT_FALSE(srch_rec_read(at_hand.data(), at_hand.size(), s)) << avail;
  }
}

TEST(FingerRecord, ReadsTheThreeFingers) {
  std::vector<uint8_t> r = finger();
  fing_rec_type f{};
  ASSERT_TRUE(fing_rec_read(r.data(), r.size(), f));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.pn[i], 100 * i + 7);
    EXPECT_EQ(f.pos[i], 0x1000 + i);
  }
  EXPECT_EQ(f.energy[0], 50);
  EXPECT_EQ(f.energy[1], 0);
  EXPECT_EQ(f.energy[2], 52);

  // A longer record (more payload than the console reads) is fine.
  r.resize(40);
  // The length field has to grow with the buffer; left at 27, the record would not count as a
  // longer one.
  put16(r, 0, 40);
  EXPECT_TRUE(fing_rec_read(r.data(), r.size(), f));
}

TEST(FingerRecord, RefusesShortOrForeignRecords) {
  for (size_t avail = 0; avail < kFingRecBytes; ++avail) {
    std::vector<uint8_t> r = finger();
    std::vector<uint8_t> at_hand(r.begin(), r.begin() + static_cast<long>(avail));
    fing_rec_type f{};
    EXPECT_FALSE(fing_rec_read(at_hand.data(), at_hand.size(), f)) << avail;
  }
  std::vector<uint8_t> r = finger();
  fing_rec_type f{};
  // All 27 bytes are at hand here, so only the record's own length of 26 can cause the refusal.
  put16(r, 0, kFingRecBytes - 1);
  EXPECT_FALSE(fing_rec_read(r.data(), r.size(), f)) << "own length too short";
  // Rebuilt so that the short length set above cannot be what refuses the record with the wrong
  // code.
  r = finger();
  put16(r, 2, kSrchRecCode);
  EXPECT_FALSE(fing_rec_read(r.data(), r.size(), f)) << "searcher code";
}

}  // namespace

#include "log/log_decode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "log/log_packet_build.h"
#include "nv/kv_misc.h"

namespace {

constexpr uint64_t kSec = kStampUnitsPerSec;

TEST(LogTime, StampAsCalendarTime) {
  struct time_case {
    uint64_t stamp;
    const char* text;
  };
  const time_case cases[] = {
      {0, "1980-01-06 00:00:00.000"},
      {4665600 * kSec, "1980-02-29 00:00:00.000"},
      // One unit below a whole second keeps the second and 999 ms.
      {kSec - 1, "1980-01-06 00:00:00.999"},
      // 1/1600 s steps: 800 of them are half a second.
      {800 * 32768ull, "1980-01-06 00:00:00.500"},
      // 2026-12-25 04:00:00: 2450 weeks and 5 days after the epoch, 4 hours.
      {(2450ull * 7 * 86400 + 5 * 86400 + 4 * 3600) * kSec, "2026-12-25 04:00:00.000"},
  };
  for (const time_case& c : cases) {
    char t[kLogTimeChars + 1];
    log_time_text(c.stamp, ' ', t);
    EXPECT_STREQ(t, c.text);
  }
  char t[kLogTimeChars + 1];
  log_time_text(0, 'T', t);
  EXPECT_STREQ(t, "1980-01-06T00:00:00.000");
}

TEST(LogTime, ParseIsTheReverse) {
  struct parse_case {
    const char* text;
    bool ok;
    const char* back;  // log_time_text of the result
  };
  const parse_case cases[] = {
      {"2026-12-25", true, "2026-12-25 00:00:00.000"},
      {"2026-12-25 04:05", true, "2026-12-25 04:05:00.000"},
      {"2026-12-25T04:05:06", true, "2026-12-25 04:05:06.000"},
      {"2026-12-25T04:05:06.7", true, "2026-12-25 04:05:06.700"},
      {"2026-12-25T04:05:06.789", true, "2026-12-25 04:05:06.789"},
      {"1980-02-29", true, "1980-02-29 00:00:00.000"},
      {"1981-02-29", false, nullptr},  // not a leap year
      {"1980-01-05", false, nullptr},  // before the epoch
      {"2026-13-01", false, nullptr},
      {"2026-12-25 24:00", false, nullptr},
      {"2026-12-25x04:05", false, nullptr},
      {"2026-12-25T04:05:06.7890", false, nullptr},
      {"2026-12-2", false, nullptr},
      {"yesterday", false, nullptr},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t stamp = 0;
    ASSERT_EQ(log_time_parse(c.text, stamp), c.ok);
    if (!c.ok) continue;
    char t[kLogTimeChars + 1];
    log_time_text(stamp, ' ', t);
    EXPECT_STREQ(t, c.back);
  }
}

TEST(LogSnapshot, FieldsAtTheirOffsets) {
  log_snapshot_fields f;
  f.first = 11 * kSec;
  f.latest = 22 * kSec;
  f.mask = 0xFFDEC9FA;
  f.esn = 0x9F3A0021;
  ASSERT_TRUE(str_to_min1("555-0123", &f.min1_1));
  ASSERT_TRUE(str_to_min2("619", &f.min2_1));
  f.channel = -3;
  f.pilot = 120;
  f.sid = 4145;
  f.nid = 0xBEEF;
  log_bytes b = log_build_snapshot(f);
  b[70] = 0xA5;      // station class mark
  b[75 + 1] = 0xFF;  // no demodulator
  log_snapshot s;
  ASSERT_TRUE(log_snapshot_read(LeView(b.data(), b.size()), s));
  EXPECT_EQ(s.first_stamp, 11 * kSec);
  EXPECT_EQ(s.latest_stamp, 22 * kSec);
  EXPECT_EQ(s.log_mask, 0xFFDEC9FAu);
  EXPECT_STREQ(s.compile_date, "Jun 12 1995");
  EXPECT_STREQ(s.compile_time, "15:33:07");
  EXPECT_STREQ(s.sw_dir, "DMSS0271");
  EXPECT_EQ(s.scm, 0xA5);
  EXPECT_EQ(s.model, 1);
  EXPECT_EQ(s.firmware, 271);
  EXPECT_EQ(s.demod, 0xFF);
  EXPECT_EQ(s.esn, 0x9F3A0021u);
  EXPECT_EQ(s.rf_mode, 1);
  EXPECT_EQ(s.min1[1], f.min1_1);
  EXPECT_EQ(s.min2[1], f.min2_1);
  EXPECT_EQ(s.channel, -3);
  EXPECT_EQ(s.pilot_pn, 120);
  EXPECT_EQ(s.sid, 4145);
  EXPECT_EQ(s.nid, 0xBEEF);
  char sw[6];
  log_software_text(s.firmware, sw);
  EXPECT_STREQ(sw, "02.71");
  EXPECT_STREQ(log_model_name(s.model), "portable");
  EXPECT_STREQ(log_model_name(6), "");
  EXPECT_STREQ(log_rf_mode_name(2), "PCN");

  // A short or mislabelled snapshot is refused.
  EXPECT_FALSE(log_snapshot_read(LeView(b.data(), 122), s));
  b[2] = 0xFD;
  EXPECT_FALSE(log_snapshot_read(LeView(b.data(), b.size()), s));
}

TEST(LogPosition, GpsAndEtakRecords) {
  struct position_case {
    const char* name;
    log_bytes rec;
    bool ok;
    double lat, lon, kmh;
    int heading, tod;
  };
  log_bytes bad_digit = log_build_gps(43210, 3287654, -11712345, 90, 60);
  bad_digit[27 + 3] = 'x';
  log_bytes no_sign = log_build_gps(43210, 3287654, -11712345, 90, 60);
  no_sign[18] = ' ';
  log_bytes long_gps = log_build_gps(1, 1, 1, 1, 1);
  long_gps.push_back(0);
  le_put16(long_gps.data(), 44);
  const position_case cases[] = {
      {"GPS", log_build_gps(43210, 3287654, -11712345, 90, 60), true, 32.87654, -117.12345,
       96.56064, 90, 43210},
      {"GPS south east", log_build_gps(5, -3350000, 1512000, 359, 0), true, -33.5, 15.12, 0, 359,
       5},
      {"GPS nines", log_build_gps(99999, -8999999, -17999999, 999, 999), true, -89.99999,
       -179.99999, 999 * 1.609344, 999, 99999},
      {"GPS digit garbled", bad_digit, false, 0, 0, 0, 0, 0},
      {"GPS sign missing", no_sign, false, 0, 0, 0, 0, 0},
      {"GPS length not 43", long_gps, false, 0, 0, 0, 0, 0},
      {"GPS latitude beyond the pole", log_build_gps(1, 9100000, 0, 0, 0), false, 0, 0, 0, 0, 0},
      {"Etak", log_build_etak("+032.880100", "-117.234000", "+12.5"), true, 32.8801, -117.234, 45.0,
       -1, -1},
      // The speed's separator is skipped, whatever it is; a minus reverses.
      {"Etak reversing", log_build_etak("+032.880100", "-117.234000", "-12x5"), true, 32.8801,
       -117.234, -45.0, -1, -1},
      {"Etak integer degrees", log_build_etak("0000000032", "-000000117", "+00.0"), false, 0, 0, 0,
       0, 0},  // the fields are shorter than 11: blanks follow
      {"Etak speed garbled", log_build_etak("+032.880100", "-117.234000", "+1a.5"), false, 0, 0, 0,
       0, 0},
      {"Etak two points", log_build_etak("+03.2.88010", "-117.234000", "+12.5"), false, 0, 0, 0, 0,
       0},
  };
  for (const position_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_position q;
    ASSERT_EQ(log_position_read(LeView(c.rec.data(), c.rec.size()), q), c.ok);
    if (!c.ok) continue;
    EXPECT_NEAR(q.lat, c.lat, 1e-9);
    EXPECT_NEAR(q.lon, c.lon, 1e-9);
    EXPECT_NEAR(q.speed_kmh, c.kmh, 1e-6);
    EXPECT_EQ(q.heading, c.heading);
    EXPECT_EQ(q.time_of_day, c.tod);
  }
  // Every digit of a GPS record is checked: the characters either side of
  // '0'..'9' in any one of them refuse the record, and so does any other
  // character where a sign stands.
  log_bytes g = log_build_gps(43210, 3287654, -11712345, 90, 60);
  log_position q;
  for (size_t at : {12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                    27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}) {
    for (int c : {0x2F, 0x3A, 0x20, 0xB0}) {  // '/', ':', ' ', a high byte
      SCOPED_TRACE(testing::Message() << "byte " << at << " " << c);
      log_bytes r = g;
      r[at] = static_cast<uint8_t>(c);
      EXPECT_FALSE(log_position_read(LeView(r.data(), r.size()), q));
    }
  }
  // A record cut short is refused, not read past.
  EXPECT_FALSE(log_position_read(LeView(g.data(), 42), q));
}

TEST(LogPosition, DistanceOfOneDegreeOfLatitude) {
  EXPECT_NEAR(log_distance_m(32, -117, 33, -117), 111195, 5);
  EXPECT_NEAR(log_distance_m(0, 0, 0, 0), 0, 1e-9);
  // Near points take the plane's short cut; it agrees with the sphere.
  EXPECT_NEAR(log_distance_m(32.88, -117.23, 32.8801, -117.2301), 14.5206, 1e-3);
  EXPECT_NEAR(log_distance_m(32.88, -117.23, 32.9, -117.25), 2903.98, 0.05);
}

TEST(LogPilotTracker, StrongestActivePilotThatIsStillReported) {
  log_pilot_tracker t;
  uint16_t pn = 0;
  int16_t e = 0;
  EXPECT_FALSE(t.strongest(pn, e));
  t.take(0x8000 | 120, -9);
  t.take(0x8000 | 7, -5);
  t.take(0x0800 | 300, -2);  // stronger, but a neighbour
  ASSERT_TRUE(t.strongest(pn, e));
  EXPECT_EQ(pn, 7);
  EXPECT_EQ(e, -5);
  t.take(0x0800 | 7, -5);  // PN 7 leaves the active set
  ASSERT_TRUE(t.strongest(pn, e));
  EXPECT_EQ(pn, 120);
  // PN 120 is not reported again: after enough other records it is stale.
  for (uint32_t i = 0; i < log_pilot_tracker::kStaleRecords; ++i) t.take(0x0800 | 300, -2);
  EXPECT_FALSE(t.strongest(pn, e));
}

}  // namespace

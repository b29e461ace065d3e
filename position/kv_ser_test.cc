// The position task on the virtual clock: the unit's answers are delivered
// at interrupt level, its polls read from a pty standing for the unit.
#include "position/kv_ser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/vek_test.h"
#include "link/ser_com.h"
#include "link/test_peer.h"
#include "log/kvlogint.h"
#include "log/log_test_util.h"
#include "log/xms_log.h"
#include "platform/store_file.h"
#include "sim/sim_nav.h"

namespace {

using test_peer::Bytes;

TCB_TYP g_main;

void main_body(uint32_t) {
  serial_com_init();
  for (;;) vek_wait(0x8000);
}

enum class unit { etak, gps, gps_timed, nmea };

class PositionTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(log_init_on(std::make_unique<store_io_mem>(), 1 << 20, nullptr), kLogOk);
    xms_log_status(0);
    log_active = 1;
    ASSERT_TRUE(peer_.plug());
    nav_port = peer_.path();
  }
  void TearDown() override {
    serial_com_kill();
    log_release();
    log_active = 0;
    is_gps = gps_rx_only = nav_nmea = 0;
  }
  void start(unit u, uint32_t mask) {
    is_gps = u == unit::gps || u == unit::gps_timed;
    gps_rx_only = u == unit::gps_timed;
    nav_nmea = u == unit::nmea;
    log_mask_g = mask;
    vek_test_start(&g_main, 100, main_body, 0);
  }
  void answer(const std::string& text) {
    vek_test_irq([&] { com_rx_int(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  }
  // The poll the unit received, if one came.
  Bytes poll(size_t n) {
    Bytes raw;
    peer_.read_n(n, &raw, 2000);
    return raw;
  }
  // The packets recorded so far.
  log_test::bytes recorded() {
    log_test::temp_dir dir;
    if (log_size() == 0) return {};
    EXPECT_EQ(log_save("rec.log"), kLogOk);
    return log_test::read_file("rec.log");
  }

  test_peer::PtyPeer peer_;
};

constexpr uint32_t kBitEtak = 1u << 13, kBitGps = 1u << 20;

// 29 characters and the CR; the line feed ends it.
std::string etak_answer(const std::string& speed_field) {
  return "+032.880100,-117.234000," + speed_field + "\r\n";
}

std::string gps_answer(int mph) {
  kvsim::vehicle_fix f{32.87654, -117.12345, mph / 2.2369363, 90};
  return kvsim::taip_pv_report(f, 43200 - 43200 + 100) + "<";
}

TEST_F(PositionTask, EtakPollAnswerSpeedAndRecord) {
  start(unit::etak, kBitEtak);
  vek_test_ticks(kEtakPollTicks - 1);
  EXPECT_TRUE(peer_.quiet(30)) << "no poll before the period";
  vek_test_ticks(1);
  EXPECT_EQ(poll(3), (Bytes{0x1B, 0x5D, 0x32}));
  answer(etak_answer("-12.5"));
  EXPECT_EQ(speed, -45);  // v = -125, times 36 / 100
  EXPECT_EQ(new_speed, 1);
  EXPECT_EQ(etak_pkts, 1);
  EXPECT_EQ(ser_bad_pkts, 0);
  const log_test::bytes rec = recorded();
  ASSERT_EQ(rec.size(), 39u);
  const uint8_t head[12] = {39, 0, 0x0D, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(head, head + 12, rec.begin()));
  EXPECT_EQ(std::string(rec.begin() + 12, rec.end()), "+032.880100-117.234000-12.5");
}

TEST_F(PositionTask, BadAnswersAreCountedAndNothingRecorded) {
  struct bad_case {
    const char* name;
    std::string text;
  };
  const bad_case cases[] = {
      {"29 bytes", "+032.880100,-117.234000,+12.\n"},
      {"31 bytes", "+032.880100,-117.234000,+12.55\r\n"},
      {"speed digits garbled", etak_answer("+1x.5")},
      {"speed sign missing", etak_answer(" 12.5")},
      {"binary noise", std::string("\x00\xFF\x7E\x01\n", 5)},
  };
  start(unit::etak, kBitEtak);
  uint16_t bad = 0;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    vek_test_ticks(kEtakPollTicks);
    ASSERT_EQ(poll(3).size(), 3u);
    answer(c.text);
    EXPECT_EQ(ser_bad_pkts, ++bad);
    EXPECT_EQ(new_speed, 0);
    EXPECT_EQ(etak_pkts, 0);
  }
  // The next good answer is taken.
  vek_test_ticks(kEtakPollTicks);
  ASSERT_EQ(poll(3).size(), 3u);
  answer(etak_answer("+12.5"));
  EXPECT_EQ(speed, 45);
  EXPECT_EQ(ser_bad_pkts, 0);
  EXPECT_EQ(recorded().size(), 39u);
}

TEST_F(PositionTask, SilentUnitIsAMissEveryPeriod) {
  start(unit::etak, kBitEtak);
  vek_test_ticks(kEtakPollTicks);
  ASSERT_EQ(poll(3).size(), 3u);
  vek_test_ticks(kEtakPollTicks - 1);
  EXPECT_EQ(ser_bad_pkts, 0);
  vek_test_ticks(1);
  EXPECT_EQ(ser_bad_pkts, 1);
  EXPECT_EQ(new_speed, 0);
}

// The period starts again once the answer is in, or its wait has timed out:
// polls come 300 ticks plus the answer's time apart, 600 with a silent unit.
TEST_F(PositionTask, PeriodRestartsAfterTheAnswer) {
  start(unit::gps, kBitGps);
  vek_test_ticks(kEtakPollTicks);
  ASSERT_EQ(poll(5).size(), 5u);
  vek_test_ticks(24);  // 39 characters at 4800 bit/s take 81 ms
  answer(gps_answer(30));
  ASSERT_EQ(etak_pkts, 1);
  vek_test_ticks(kEtakPollTicks - 1);
  EXPECT_TRUE(peer_.quiet(30)) << "323 ticks after the poll";
  vek_test_ticks(1);
  ASSERT_EQ(poll(5).size(), 5u) << "324 ticks after the poll";
  vek_test_ticks(2 * kEtakPollTicks - 1);
  EXPECT_EQ(ser_bad_pkts, 1);
  EXPECT_TRUE(peer_.quiet(30)) << "599 ticks after a poll left unanswered";
  vek_test_ticks(1);
  EXPECT_EQ(poll(5).size(), 5u) << "600 ticks after a poll left unanswered";
}

TEST_F(PositionTask, GpsSpeedAndRecordOnlyWithBit20) {
  start(unit::gps, kBitEtak);  // bit 13 set, bit 20 clear: nothing recorded
  vek_test_ticks(kEtakPollTicks);
  EXPECT_EQ(poll(5), (Bytes{'>', 'q', 'p', 'v', '<'}));
  answer(gps_answer(60));
  EXPECT_EQ(speed, 96);
  EXPECT_STREQ(gps_speed, "060");
  EXPECT_EQ(etak_pkts, 1);
  EXPECT_TRUE(recorded().empty());
  log_mask_g = kBitGps;
  vek_test_ticks(kEtakPollTicks);
  ASSERT_EQ(poll(5).size(), 5u);
  const std::string msg = gps_answer(60);
  answer(msg);
  const log_test::bytes rec = recorded();
  ASSERT_EQ(rec.size(), 43u);
  EXPECT_EQ(rec[0], 43);
  EXPECT_EQ(rec[2] | rec[3] << 8, 0x1014);
  const std::string m(msg, 0, 38);
  const std::string want = m.substr(4, 5) + std::string(1, '\0') + m.substr(17, 9) +
                           m.substr(9, 8) + m.substr(29, 3) + m.substr(26, 3) + m.substr(32, 2);
  EXPECT_EQ(std::string(rec.begin() + 12, rec.end()), want);
}

TEST_F(PositionTask, TimedGpsIsNeverPolled) {
  start(unit::gps_timed, kBitGps);
  vek_test_ticks(100);
  answer(gps_answer(30));
  EXPECT_EQ(etak_pkts, 1);
  EXPECT_EQ(speed, 48);
  vek_test_ticks(kEtakPollTicks - 1);
  EXPECT_EQ(ser_bad_pkts, 0);
  vek_test_ticks(1);
  EXPECT_EQ(ser_bad_pkts, 1) << "300 ticks without a report are a miss";
  vek_test_ticks(3 * kEtakPollTicks);
  EXPECT_EQ(ser_bad_pkts, 4);
  EXPECT_TRUE(peer_.quiet(50)) << "no request is ever sent";
}

// "$" body "*" checksum CR LF.
std::string nmea(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char ck[4];
  std::snprintf(ck, sizeof ck, "%02X", sum);
  return "$" + body + "*" + ck + "\r\n";
}

TEST_F(PositionTask, NmeaFixesAreGpsRecords) {
  start(unit::nmea, kBitGps);
  answer(nmea("GPGSV,3,1,11,03,03,111,00,04,15,270,00"));
  EXPECT_EQ(etak_pkts + ser_bad_pkts, 0) << "other sentences count for nothing";
  answer(nmea("GPGGA,120000,3252.6,N,11714.0,W,2,08,0.9,20.0,M,-35.0,M,,"));
  EXPECT_EQ(etak_pkts + ser_bad_pkts, 0);
  answer(nmea("GPRMC,120001,A,3252.6000,N,11714.0000,W,26.1,90.0,251226,,,D"));
  EXPECT_EQ(etak_pkts, 1);
  EXPECT_EQ(speed, 48);  // 26.1 knots are 30 mph
  const log_test::bytes rec = recorded();
  ASSERT_EQ(rec.size(), 43u);
  EXPECT_EQ(std::string(rec.begin() + 12, rec.begin() + 17), "43201");
  EXPECT_EQ(std::string(rec.begin() + 18, rec.end()),
            "-11723333+3287667090030"
            "32");
  answer(nmea("GPRMC,120002,V,,,,,,,251226,,,N"));
  EXPECT_EQ(ser_bad_pkts, 1);
  EXPECT_EQ(new_speed, 0);
  answer("$GPRMC,120003,A,3252.6,N,11714.0,W,0,0,251226,,*00\r\n");
  EXPECT_EQ(ser_bad_pkts, 2);
  EXPECT_TRUE(peer_.quiet(50)) << "an NMEA receiver is never polled";
}

// The port wakes the task at each line feed; a sentence still arriving then
// is kept for the next wake, and one whose CR LF was lost ends at the next "$".
TEST_F(PositionTask, NmeaSentencesSplitAcrossWakes) {
  start(unit::nmea, kBitGps);
  const std::string gga = nmea("GPGGA,120000,3252.6,N,11714.0,W,1,05,1.0,20.0,M,,,,");
  const std::string rmc = nmea("GPRMC,120001,A,3252.6000,N,11714.0000,W,26.1,90.0,251226,,,A");
  answer(gga + rmc.substr(0, 20));
  EXPECT_EQ(etak_pkts + ser_bad_pkts, 0);
  answer(rmc.substr(20));
  EXPECT_EQ(etak_pkts, 1);
  EXPECT_EQ(ser_bad_pkts, 0);
  // A sentence without its CR LF, then a whole one: the first is taken when
  // the second begins.
  const std::string rmc2 = nmea("GPRMC,120002,A,3252.6000,N,11714.0000,W,26.1,90.0,251226,,,A");
  answer(rmc2.substr(0, rmc2.size() - 2) + rmc2);
  EXPECT_EQ(etak_pkts, 3);
  EXPECT_EQ(ser_bad_pkts, 0);
  EXPECT_EQ(recorded().size(), 3 * 43u);
}

// Bytes that a unit babbling out of step might send: every value but the
// line feed and the TAIP end, '$', '>', '*' and CR among them.
std::string noise(size_t n) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    const auto b = static_cast<char>(x >> 16);
    if (b != '\n' && b != '<') s += b;
  }
  return s;
}

// The same bytes delivered in pieces of n, as a slow line brings them.
std::vector<std::string> pieces(const std::string& s, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); i += n) out.push_back(s.substr(i, n));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::string& b) {
  a.push_back(b);
  return a;
}

struct delivery_case {
  const char* name;
  std::vector<std::string> deliveries;
  uint16_t fixes;
  uint16_t bad;
};

// The port cuts each sentence at its own line end, whatever came before it:
// a line feed alone ends a sentence as CR LF does, and a long run without a
// line end is dropped, not left to fill the ring the next sentence needs.
TEST_F(PositionTask, NmeaSentencesAreTakenAtTheirLineEndAfterAnyNoise) {
  const std::string body = "GPRMC,120001,A,3252.6000,N,11714.0000,W,26.1,90.0,251226,,,D";
  const std::string rmc = nmea(body);
  const std::string rmc_lf = rmc.substr(0, rmc.size() - 2) + "\n";
  const std::string gga = nmea("GPGGA,120000,3252.6,N,11714.0,W,2,08,0.9,20.0,M,-35.0,M,,");
  const std::string gga_lf = gga.substr(0, gga.size() - 2) + "\n";
  const std::string bad_sum = rmc.substr(0, rmc.size() - 4) + "00\r\n";
  const std::string bad_sum_lf = rmc_lf.substr(0, rmc_lf.size() - 3) + "00\n";
  const std::string letters(5000, 'x');
  const delivery_case cases[] = {
      {"CR LF", {rmc}, 1, 0},
      {"line feed alone, taken at its line feed", {rmc_lf.substr(0, 40), rmc_lf.substr(40)}, 1, 0},
      {"line feed alone, two in one delivery", {gga_lf + rmc_lf}, 1, 0},
      {"5000 bytes of noise, then a fix", {noise(5000), rmc}, 1, 0},
      {"5000 bytes of noise and a fix in one delivery", {noise(5000) + rmc}, 1, 0},
      {"5000 bytes of noise in small deliveries, then a fix", pieces(noise(5000), 37) + rmc, 1, 0},
      {"noise ended by a line feed, then a fix", {noise(5000) + "\n" + rmc_lf}, 1, 0},
      {"a sentence cut short by noise, then a fix", {rmc.substr(0, 30) + noise(300) + rmc}, 1, 0},
      {"5000 letters, then a bad checksum: both bad", {letters, bad_sum}, 0, 2},
      {"bad checksum, CR LF", {bad_sum}, 0, 1},
      {"bad checksum, line feed alone", {bad_sum_lf}, 0, 1},
      {"a line too long, ended by its line feed",
       {"$GPRMC," + std::string(100, '0') + "\r\n"},
       0,
       1},
  };
  start(unit::nmea, kBitGps);
  for (const delivery_case& c : cases) {
    SCOPED_TRACE(c.name);
    ser_bad_pkts = 0;
    const uint16_t fixes = etak_pkts;
    const size_t logged = recorded().size();
    for (const std::string& d : c.deliveries) answer(d);
    EXPECT_EQ(etak_pkts - fixes, c.fixes);
    EXPECT_EQ(ser_bad_pkts, c.bad);
    const log_test::bytes rec = recorded();
    EXPECT_EQ(rec.size(), logged + 43u * c.fixes);
    if (c.fixes == 0 || rec.size() < logged + 43) continue;
    // The values of the CR LF sentence, whatever its line end and whatever
    // came before it.
    EXPECT_EQ(speed, 48);
    EXPECT_EQ(std::string(rec.end() - 31, rec.end() - 26), "43201");
    EXPECT_EQ(std::string(rec.end() - 25, rec.end()),
              "-11723333+3287667090030"
              "32");
  }
}

// A TAIP report starts at '>': noise before it leaves the ring to it.
TEST_F(PositionTask, TaipReportIsTakenAfterAnyNoise) {
  const std::string report = gps_answer(60);
  const delivery_case cases[] = {
      {"a report", {report}, 1, 0},
      {"5000 bytes of noise, then a report", {noise(5000), report}, 1, 0},
      {"5000 bytes of noise and a report in one delivery", {noise(5000) + report}, 1, 0},
      {"noise in small deliveries, then a report", pieces(noise(5000), 37) + report, 1, 0},
      {"a report cut short by the next", {report.substr(0, 20) + report}, 1, 0},
      {"noise, then a report's end", {noise(5000) + "<"}, 0, 1},
      {"two reports at once", {report + report}, 0, 1},
  };
  start(unit::gps_timed, kBitGps);
  for (const delivery_case& c : cases) {
    SCOPED_TRACE(c.name);
    ser_bad_pkts = 0;
    speed = 0;
    const uint16_t fixes = etak_pkts;
    const size_t logged = recorded().size();
    for (const std::string& d : c.deliveries) answer(d);
    EXPECT_EQ(etak_pkts - fixes, c.fixes);
    EXPECT_EQ(ser_bad_pkts, c.bad);
    EXPECT_EQ(recorded().size(), logged + 43u * c.fixes);
    if (c.fixes != 0) {
      EXPECT_EQ(speed, 96);
    }
  }
}

}  // namespace

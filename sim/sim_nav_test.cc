/*
 * Checks the navigation unit at two levels. The report builders are called directly with a
 * hand-made fix and compared by character position. The device itself is run behind a test link
 * with real timeouts, or, where exact send times matter, called with chosen clock values and an
 * output that only records. Expected positions come from the same vehicle_at that the device uses,
 * so those tests check timing and encoding, not the route.
 */
#include "sim/sim_nav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

// The console reads these fields at fixed character positions.
TEST(NavReports, TaipReportHasTheConsolesLayout) {
  vehicle_fix f;
  f.lat = 32.88012;
  f.lon = -117.234;
  f.speed_mps = 26.8224;  // 60 mph
  f.heading_deg = 271.4;
  // The time field, characters 4 to 8, is not checked here; 3600 s after noon makes it 46800.
  const std::string s = taip_pv_report(f, 3600.0);
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(s.substr(0, 4), ">RPV");
  EXPECT_EQ(s.substr(9, 8), "+3288012");
  EXPECT_EQ(s.substr(17, 9), "-11723400");
  EXPECT_EQ(s.substr(26, 3), "060");  // the console turns this into 96 km/h
  EXPECT_EQ(s.substr(29, 3), "271");
  // The checksum covers the 36 characters up to and including '*'; its two hex digits follow at 36
  // and 37.
  unsigned ck = 0;
  for (size_t i = 0; i < 36; ++i) ck ^= static_cast<unsigned char>(s[i]);
  EXPECT_EQ(std::strtoul(s.substr(36, 2).c_str(), nullptr, 16), ck);
}

TEST(NavReports, EtakReportHasTheConsolesLayout) {
  vehicle_fix f;
  f.lat = 32.8801;
  f.lon = -117.234;
  f.speed_mps = 12.46;
  const std::string s = etak_report(f);
  ASSERT_EQ(s.size(), 30u);
  EXPECT_EQ(s.substr(0, 11), "+032.880100");
  EXPECT_EQ(s.substr(12, 11), "-117.234000");
  // 12.46 m/s is rounded to tenths, 125, and not cut to 12.4. The carriage return is the 30th
  // character.
  EXPECT_EQ(s.substr(24, 5), "+12.5");
}

TEST(NavReports, VehicleKeepsMovingAlongTheRoute) {
  double last_lat = 0, moved = 0;
  for (int t = 0; t < 600; t += 10) {
    const vehicle_fix f = vehicle_at(t);
    EXPECT_GE(f.speed_mps, 0.0);
    EXPECT_NEAR(f.lat, 32.888, 0.02);
    EXPECT_NEAR(f.lon, -117.235, 0.02);
    // Adds up absolute changes, because on a closed route the net change can come back to nearly
    // zero.
    if (t > 0) moved += std::fabs(f.lat - last_lat);
    last_lat = f.lat;
  }
  EXPECT_GT(moved, 0.005);
}

// Returns whatever has arrived once the last byte is `end` or the time is up, so a timeout shows
// as a partial or empty string. The input is cleared so that the next call sees only the next
// answer.
std::string read_line(test_link& link, char end, int timeout_ms) {
  std::string out;
  link.read_until([&] { return !link.input().empty() && link.input().back() == end; }, timeout_ms);
  out.assign(link.input().begin(), link.input().end());
  link.input().clear();
  return out;
}

TEST(NavDevice, GpsAnswersThePollAndTimedModeReportsUnasked) {
  nav_config c;
  c.kind = nav_kind::gps;
  test_link gps(std::make_unique<nav_device>(c), link_kind::async);
  gps.write_raw({'>', 'q', 'p', 'v', '<'});
  const std::string a = read_line(gps, '<', 2000);
  EXPECT_EQ(a.size(), 39u);  // 38 and the end byte

  c.kind = nav_kind::gps_timed;
  test_link timed(std::make_unique<nav_device>(c), link_kind::async);
  // Nothing is written to this link: the first timed report is due at second 1, within the 2.5 s
  // allowed.
  const std::string b = read_line(timed, '<', 2500);
  EXPECT_EQ(b.size(), 39u);
}

TEST(NavDevice, NmeaReceiverSendsGgaAndRmcEverySecond) {
  nav_config c;
  c.kind = nav_kind::nmea;
  test_link rx(std::make_unique<nav_device>(c), link_kind::async);
  rx.read_until([&] { return std::count(rx.input().begin(), rx.input().end(), '\n') >= 2; }, 2500);
  const std::string both(rx.input().begin(), rx.input().end());
  const size_t cut = both.find('\n') + 1;
  const std::string gga = both.substr(0, cut),
                    rmc = both.substr(cut, both.find('\n', cut) + 1 - cut);
  EXPECT_EQ(gga.rfind("$GPGGA,", 0), 0u) << gga;
  EXPECT_EQ(rmc.rfind("$GPRMC,", 0), 0u) << rmc;
  // The XOR runs over the characters between '$' and '*', both left out. NMEA 0183 allows a
  // sentence 82 characters, counting '$' and CR LF.
  for (const std::string& s : {gga, rmc}) {
    unsigned ck = 0;
    const size_t star = s.find('*');
    ASSERT_NE(star, std::string::npos);
    for (size_t i = 1; i < star; ++i) ck ^= static_cast<unsigned char>(s[i]);
    EXPECT_EQ(std::stoul(s.substr(star + 1, 2), nullptr, 16), ck) << s;
    EXPECT_LE(s.size(), 82u);
  }
  // The fix is the route's after the first second (ddmm.mmmm, dddmm.mmmm).
  const size_t a = rmc.find(",A,");
  ASSERT_NE(a, std::string::npos) << rmc;
  const double lat = std::stod(rmc.substr(a + 3, 2)) + std::stod(rmc.substr(a + 5, 7)) / 60;
  const double lon = std::stod(rmc.substr(a + 15, 3)) + std::stod(rmc.substr(a + 18, 7)) / 60;
  EXPECT_EQ(rmc.substr(a + 12, 3), ",N,");
  EXPECT_EQ(rmc.substr(a + 25, 3), ",W,");
  const vehicle_fix f = vehicle_at(1.0);
  EXPECT_NEAR(lat, f.lat, 2e-4) << rmc;
  EXPECT_NEAR(-lon, f.lon, 2e-4) << rmc;
}

// What a device queued, and for when.
struct queued_out : sim_output {
  std::vector<std::pair<double, std::string>> sent;
  void send(const std::vector<uint8_t>& b, double not_before) override {
    sent.emplace_back(not_before, std::string(b.begin(), b.end()));
  }
  size_t pending() const override { return 0; }
};

// A quiet console gets the runner's clock only twice a second: the timed
// reports still leave on the second, each with its own second's fix.
TEST(NavDevice, TimedReportsLeaveOnTheSecond) {
  for (nav_kind kind : {nav_kind::gps_timed, nav_kind::nmea}) {
    SCOPED_TRACE(static_cast<int>(kind));
    nav_config c;
    c.kind = kind;
    nav_device dev(c);
    queued_out out;
    // Calls come at 0.07, 0.57 and so on to 5.57. With a lead of 0.6 s, the call at 0.07 reaches
    // only 0.67 and sends nothing, while 0.57 reaches 1.17 and queues second 1; the call at 5.57
    // queues second 6, which makes six.
    for (double t = 0.07; t < 6.0; t += 0.5) dev.on_time(t, out);
    ASSERT_EQ(out.sent.size(), 6u);
    for (size_t i = 0; i < out.sent.size(); ++i) {
      const double second = static_cast<double>(i + 1);
      EXPECT_EQ(out.sent[i].first, second);
      const std::string want = kind == nav_kind::nmea
                                   ? nmea_report(vehicle_at(second), second)
                                   : taip_pv_report(vehicle_at(second), second) + "<";
      EXPECT_EQ(out.sent[i].second, want);
    }
  }
}

TEST(NavDevice, ShortAnswersAndSilenceAreCounted) {
  nav_config c;
  c.kind = nav_kind::etak;
  ASSERT_TRUE(c.short_answer.parse("every:2"));
  test_link etak(std::make_unique<nav_device>(c), link_kind::async, /*fast=*/false, 2400, 11);
  const bytes poll{0x1B, ']', '2'};
  etak.write_raw(poll);
  EXPECT_EQ(read_line(etak, '\n', 2000).size(), 31u);  // 31 bytes at 2400 bit/s 8E1: about 0.14 s
  etak.write_raw(poll);
  // The cut removes at least one character, but the end byte is still added afterwards, so
  // read_line finishes without waiting for its timeout.
  EXPECT_LT(read_line(etak, '\n', 2000).size(), 31u);
  EXPECT_EQ(etak.counts()["injected_short"], 1u);

  nav_config q;
  ASSERT_TRUE(q.silence.parse("at:0"));
  // Longer than the test runs, so the unit cannot start answering again before the check.
  q.silence_s = 60;
  test_link quiet(std::make_unique<nav_device>(q), link_kind::async);
  quiet.write_raw(poll);
  EXPECT_EQ(read_line(quiet, '\n', 300), "");
  // A poll is counted when it is recognised, even if silence then withholds the answer.
  EXPECT_EQ(quiet.counts()["polls"], 1u);
}

}  // namespace
}  // namespace kvsim::test

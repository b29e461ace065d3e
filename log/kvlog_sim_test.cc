// A drive recorded from the simulated handset and navigation unit, as the
// console records it: the handset's log packets fetched with the log request,
// a GPS record built from each position report between them, and a status
// snapshot from the version and status answers ahead of it all. kvlog must
// find the file sound, count what the simulator sent, and follow its route.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "log/kvlog_test_util.h"
#include "sim/sim_handset.h"
#include "sim/sim_nav.h"

namespace {

using kvsim::handset;
using kvsim::handset_config;

constexpr double kEpoch = 1482192000.0 + 4 * 3600;  // 2026-12-25 04:00 handset time
constexpr uint32_t kMask = 0xFFDEC9FA;
constexpr double kDriveSecs = 40;

// The GPS record of a position report, its characters where the record
// layout puts them.
log_bytes gps_record(const std::string& report) {
  log_bytes r(kGpsRecBytes, 0);
  le_put16(&r[0], kGpsRecBytes);
  le_put16(&r[2], kLogCodeBase + kLogBitGps);
  auto copy = [&](size_t to, size_t from, size_t n) {
    for (size_t i = 0; i < n; ++i) r[to + i] = static_cast<uint8_t>(report.at(from + i));
  };
  copy(12, 4, 5);   // time of day
  copy(18, 17, 9);  // longitude
  copy(27, 9, 8);   // latitude
  copy(35, 29, 3);  // heading
  copy(38, 26, 3);  // speed
  copy(41, 32, 1);  // source
  copy(42, 33, 1);  // age
  return r;
}

struct drive_log {
  log_bytes file;
  std::map<uint16_t, uint64_t> sent;  // packets by code
  std::vector<kvsim::vehicle_fix> route;
};

drive_log record_drive() {
  handset_config cfg;
  cfg.seed = 3;
  cfg.epoch_s = kEpoch;
  cfg.acquire_s = 1;
  cfg.msg_rate = 0;
  cfg.identity.esn = 0x9F3A0021;
  handset h(cfg);
  std::vector<uint8_t> rsp;
  const uint8_t mask_req[5] = {0x0F, kMask & 0xFF, (kMask >> 8) & 0xFF, (kMask >> 16) & 0xFF,
                               kMask >> 24};
  EXPECT_TRUE(h.answer(mask_req, 5, 0, rsp));

  drive_log d;
  log_bytes packets;
  double next_fix = 1.0;
  for (double t = 0; t <= kDriveSecs; t += 0.05) {
    h.advance(t);
    for (int i = 0; i < 64; ++i) {
      const uint8_t get = 0x10;
      if (!h.answer(&get, 1, t, rsp) || rsp.size() < 4) break;
      const size_t len = rsp[2] | rsp[3] << 8;
      if (len == 0) break;
      EXPECT_EQ(rsp.size(), 4 + len);
      packets.insert(packets.end(), rsp.begin() + 4, rsp.end());
      ++d.sent[static_cast<uint16_t>(rsp[6] | rsp[7] << 8)];
      if (rsp[1] == 0) break;
    }
    if (t >= next_fix) {
      const kvsim::vehicle_fix f = kvsim::vehicle_at(t);
      d.route.push_back(f);
      log_append(packets, gps_record(kvsim::taip_pv_report(f, t)));
      ++d.sent[kLogCodeBase + kLogBitGps];
      next_fix += 1.0;
    }
  }
  EXPECT_EQ(h.logs_dropped(), 0u);

  // The snapshot: version answer bytes 1-52 at 24, status answer bytes 1-47 at 76.
  log_bytes snap(kStatLogBytes, 0);
  le_put16(&snap[0], kStatLogBytes);
  le_put16(&snap[2], kStatLogCode);
  le_put32(&snap[20], kMask);
  const uint8_t version = 0x00, status = 0x0C;
  EXPECT_TRUE(h.answer(&version, 1, kDriveSecs, rsp));
  for (size_t i = 1; i <= 52 && i < rsp.size(); ++i) snap[23 + i] = rsp[i];
  EXPECT_TRUE(h.answer(&status, 1, kDriveSecs, rsp));
  for (size_t i = 1; i <= 47 && i < rsp.size(); ++i) snap[75 + i] = rsp[i];
  d.file = snap;
  log_append(d.file, packets);
  d.sent[kStatLogCode] = 1;
  return d;
}

TEST(KvlogSimDrive, SoundCountedAndOnTheRoute) {
  const drive_log d = record_drive();
  const std::map<std::string, log_bytes> files{{"drive.log", d.file}};
  kvlog_result check = kvlog_run({"check", "drive.log"}, files);
  EXPECT_EQ(check.status, kKvlogOk) << check.out;

  kvlog_result sum = kvlog_run({"summary", "drive.log"}, files);
  ASSERT_EQ(sum.status, kKvlogOk);
  EXPECT_NE(sum.out.find("  ESN            0x9F3A0021\n"), std::string::npos) << sum.out;
  EXPECT_NE(sum.out.find("  Mode           CDMA\n"), std::string::npos);
  EXPECT_NE(sum.out.find("  First packet   2026-12-25 04:00:"), std::string::npos);
  ASSERT_GE(d.sent.size(), 4u) << "searcher, finger, GPS and the snapshot at least";
  ASSERT_TRUE(d.sent.count(kLogCodeBase + kLogBitSearcher));
  uint64_t total = 0;
  for (const auto& [code, n] : d.sent) {
    char row[32];
    std::snprintf(row, sizeof row, "    0x%04X %12llu", code, static_cast<unsigned long long>(n));
    EXPECT_NE(sum.out.find(row), std::string::npos) << row << "\n" << sum.out;
    total += n;
  }
  EXPECT_NE(sum.out.find("  Packets        " + std::to_string(total) + ", " +
                         std::to_string(d.file.size()) + " bytes\n"),
            std::string::npos);
  EXPECT_NE(sum.out.find("  Positions      " + std::to_string(d.route.size()) + ", "),
            std::string::npos);

  // The track's points are the route's, to the reports' 1e-5 degrees, and
  // each carries a pilot: the simulated handset is in CDMA all along.
  kvlog_result gpx = kvlog_run({"track", "--format", "gpx", "drive.log"}, files);
  ASSERT_EQ(gpx.status, kKvlogOk);
  size_t at = 0, n = 0, with_pilot = 0;
  while ((at = gpx.out.find("<trkpt lat=\"", at)) != std::string::npos) {
    const double lat = std::stod(gpx.out.substr(at + 12));
    const double lon = std::stod(gpx.out.substr(gpx.out.find("lon=\"", at) + 5));
    const size_t end = gpx.out.find("</trkpt>", at);
    with_pilot += gpx.out.substr(at, end - at).find("<kv:pn>") != std::string::npos;
    ASSERT_LT(n, d.route.size());
    EXPECT_NEAR(lat, d.route[n].lat, 1e-5) << n;
    EXPECT_NEAR(lon, d.route[n].lon, 1e-5) << n;
    ++n;
    at = end;
  }
  EXPECT_EQ(n, d.route.size());
  EXPECT_GE(with_pilot, n - 2) << "all but the first fixes, taken while acquiring";
}

}  // namespace

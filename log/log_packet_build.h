// Builders of log packets with the layouts of docs/log_file.md, for the
// tests, the fuzzing and the generated files of the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "log/log_file_format.h"

using log_bytes = std::vector<uint8_t>;

// A packet of the code with this payload; its length field is the real one.
inline log_bytes log_build(uint16_t code, uint64_t stamp, const log_bytes& payload) {
  log_bytes p(kLogHeaderBytes + payload.size());
  le_put16(p.data(), static_cast<uint16_t>(p.size()));
  le_put16(p.data() + 2, code);
  le_put64(p.data() + 4, stamp);
  if (!payload.empty()) std::memcpy(p.data() + kLogHeaderBytes, payload.data(), payload.size());
  return p;
}

inline log_bytes log_build_searcher(uint64_t stamp, uint8_t gain_index, uint8_t integ,
                                    uint8_t noncoh, uint16_t pilot, uint16_t win_end,
                                    const std::vector<uint16_t>& energies) {
  log_bytes pay(13 + 2 * energies.size());
  pay[0] = gain_index;
  pay[1] = integ;
  pay[2] = noncoh;
  le_put16(&pay[3], pilot);
  le_put16(&pay[5], win_end);
  le_put16(&pay[11], static_cast<uint16_t>(energies.size()));
  for (size_t i = 0; i < energies.size(); ++i) le_put16(&pay[13 + 2 * i], energies[i]);
  return log_build(kLogCodeBase + kLogBitSearcher, stamp, pay);
}

inline log_bytes log_build_finger(uint64_t stamp, const uint16_t (&pn)[3], const uint16_t (&pos)[3],
                                  const uint8_t (&energy)[3]) {
  log_bytes pay(15);
  for (int f = 0; f < 3; ++f) {
    le_put16(&pay[2 * f], pn[f]);
    le_put16(&pay[6 + 2 * f], pos[f]);
    pay[12 + f] = energy[f];
  }
  return log_build(kLogCodeBase + kLogBitFinger, stamp, pay);
}

// The GPS record as the position task builds it from a position report:
// latitude and longitude in 1e-5 degrees, speed in miles per hour.
inline log_bytes log_build_gps(int time_of_day, long lat_e5, long lon_e5, int heading, int mph,
                               char source = '1', char age = '2') {
  char f[40];
  std::snprintf(f, sizeof f, "%05d", time_of_day % 100000);
  log_bytes pay(kGpsRecBytes - kLogHeaderBytes, 0);
  std::memcpy(&pay[0], f, 5);
  std::snprintf(f, sizeof f, "%c%08ld", lon_e5 < 0 ? '-' : '+', std::labs(lon_e5) % 100000000);
  std::memcpy(&pay[6], f, 9);
  std::snprintf(f, sizeof f, "%c%07ld", lat_e5 < 0 ? '-' : '+', std::labs(lat_e5) % 10000000);
  std::memcpy(&pay[15], f, 8);
  std::snprintf(f, sizeof f, "%03d%03d", heading % 1000, mph % 1000);
  std::memcpy(&pay[23], f, 6);
  pay[29] = static_cast<uint8_t>(source);
  pay[30] = static_cast<uint8_t>(age);
  return log_build(kLogCodeBase + kLogBitGps, 0, pay);
}

// The Etak record: two 11-character position fields and the 5-character
// speed ("+12.5", metres per second), copied as the unit sent them.
inline log_bytes log_build_etak(const std::string& lat, const std::string& lon,
                                const std::string& speed) {
  log_bytes pay(kEtakRecBytes - kLogHeaderBytes, ' ');
  std::memcpy(&pay[0], lat.data(), std::min<size_t>(11, lat.size()));
  std::memcpy(&pay[11], lon.data(), std::min<size_t>(11, lon.size()));
  std::memcpy(&pay[22], speed.data(), std::min<size_t>(5, speed.size()));
  return log_build(kLogCodeBase + kLogBitEtak, 0, pay);
}

// Fields of a status snapshot; the rest of its bytes are zero.
struct log_snapshot_fields {
  uint64_t first = 0, latest = 0;
  uint32_t mask = 0;
  const char* compile_date = "Jun 12 1995";
  const char* compile_time = "15:33:07";
  const char* sw_dir = "DMSS0271";
  uint8_t model = 1;
  uint16_t firmware = 271;
  uint32_t esn = 0;
  uint16_t rf_mode = 1;
  uint32_t min1_0 = 0, min1_1 = 0;
  uint16_t min2_0 = 0, min2_1 = 0;
  int16_t channel = 0;
  uint16_t pilot = 0;
  int16_t sid = 0;
  uint16_t nid = 0;
};

inline log_bytes log_build_snapshot(const log_snapshot_fields& f) {
  log_bytes s(kStatLogBytes, 0);
  le_put16(&s[0], kStatLogBytes);
  le_put16(&s[2], kStatLogCode);
  le_put64(&s[4], f.first);
  le_put64(&s[12], f.latest);
  le_put32(&s[20], f.mask);
  std::memcpy(&s[24], f.compile_date, std::min<size_t>(11, std::strlen(f.compile_date)));
  std::memcpy(&s[35], f.compile_time, std::min<size_t>(8, std::strlen(f.compile_time)));
  std::memcpy(&s[62], f.sw_dir, std::min<size_t>(8, std::strlen(f.sw_dir)));
  s[72] = f.model;
  le_put16(&s[73], f.firmware);
  constexpr size_t st = 75;  // the status response's byte k is at st + k
  le_put32(&s[st + 4], f.esn);
  le_put16(&s[st + 8], f.rf_mode);
  le_put32(&s[st + 10], f.min1_0);
  le_put32(&s[st + 14], f.min1_1);
  le_put16(&s[st + 18], f.min2_0);
  le_put16(&s[st + 20], f.min2_1);
  le_put16(&s[st + 34], static_cast<uint16_t>(f.channel));
  le_put16(&s[st + 37], f.pilot);
  le_put16(&s[st + 39], static_cast<uint16_t>(f.sid));
  le_put16(&s[st + 41], f.nid);
  return s;
}

inline void log_append(log_bytes& file, const log_bytes& packet) {
  file.insert(file.end(), packet.begin(), packet.end());
}

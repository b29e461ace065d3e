#include "log/log_decode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "log/log_file_format.h"
#include "nv/kv_clk.h"

namespace {

void put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// n characters of the packet at off, NUL added; false when they did not arrive.
template <size_t N>
bool chars(LeView v, size_t off, char (&out)[N]) {
  if (!v.has(off, N - 1)) return false;
  std::memcpy(out, v.data() + off, N - 1);
  out[N - 1] = '\0';
  return true;
}

// A run of n decimal digits at p.
bool digits(const uint8_t* p, size_t n, long& out) {
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  out = v;
  return true;
}

// A decimal number filling the n characters at p: an optional sign, digits
// and at most one point.
bool decimal(const uint8_t* p, size_t n, double& out) {
  size_t i = (p[0] == '+' || p[0] == '-') ? 1 : 0;
  double v = 0, scale = 0;
  bool any = false;
  for (; i < n; ++i) {
    if (p[i] == '.' && scale == 0) {
      scale = 1;
    } else if (p[i] >= '0' && p[i] <= '9') {
      v = v * 10 + (p[i] - '0');
      if (scale != 0) scale *= 10;
      any = true;
    } else {
      return false;
    }
  }
  if (!any) return false;
  if (scale != 0) v /= scale;
  out = p[0] == '-' ? -v : v;
  return true;
}

// The 8 digits of w (the first in its low byte) as a number; false when a
// byte is not a digit. Both nibble tests pass only for 0x30..0x39.
bool eight_digits(uint64_t w, long& out) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kZeros = 0x3030303030303030;
  if ((w & kHigh) != kZeros || ((w + 0x0606060606060606) & kHigh) != kZeros) return false;
  w -= kZeros;
  w = w * 10 + (w >> 8);  // each pair in its first byte
  w = ((w & 0x000000FF000000FF) * (100 + (uint64_t{1000000} << 32)) +
       ((w >> 16) & 0x000000FF000000FF) * (1 + (uint64_t{10000} << 32))) >>
      32;
  out = static_cast<long>(w & 0xFFFFFFFF);
  return true;
}

// A sign, '+' or '-', applied to v.
bool apply_sign(uint8_t sign, long& v) {
  if (sign != '+' && sign != '-') return false;
  if (sign == '-') v = -v;
  return true;
}

bool in_range(double lat, double lon) { return std::fabs(lat) <= 90 && std::fabs(lon) <= 180; }

}  // namespace

void log_time_text(uint64_t stamp, char sep, char* buf) {
  const uint64_t secs = stamp / kStampUnitsPerSec;
  const unsigned ms = static_cast<unsigned>(stamp % kStampUnitsPerSec * 1000 / kStampUnitsPerSec);
  clk_julian_type j;
  clk_secs_to_julian(static_cast<uint32_t>(secs), j);
  put2(buf, j.year / 100);
  put2(buf + 2, j.year % 100);
  buf[4] = '-';
  put2(buf + 5, j.month);
  buf[7] = '-';
  put2(buf + 8, j.day);
  buf[10] = sep;
  put2(buf + 11, j.hour);
  buf[13] = ':';
  put2(buf + 14, j.minute);
  buf[16] = ':';
  put2(buf + 17, j.second);
  buf[19] = '.';
  buf[20] = static_cast<char>('0' + ms / 100);
  put2(buf + 21, ms % 100);
  buf[23] = '\0';
}

bool log_time_parse(const char* text, uint64_t& stamp) {
  // Fixed columns: YYYY-MM-DD, then [ T]HH:MM, then :SS, then .f to .fff.
  const size_t len = std::strlen(text);
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  long year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
  if (len < 10 || !digits(t, 4, year) || t[4] != '-' || !digits(t + 5, 2, month) || t[7] != '-' ||
      !digits(t + 8, 2, day)) {
    return false;
  }
  if (len > 10) {
    if (len < 16 || (t[10] != ' ' && t[10] != 'T') || !digits(t + 11, 2, hour) || t[13] != ':' ||
        !digits(t + 14, 2, minute)) {
      return false;
    }
  }
  if (len > 16 && (len < 19 || t[16] != ':' || !digits(t + 17, 2, second))) return false;
  if (len > 19) {
    const size_t n = len - 20;
    if (t[19] != '.' || n < 1 || n > 3 || !digits(t + 20, n, ms)) return false;
    for (size_t i = n; i < 3; ++i) ms *= 10;
  }
  if (year == 1980 && month == 1 && day < 6) return false;  // before the epoch
  if (year < 1980 || year > 2115 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  clk_julian_type j{static_cast<uint16_t>(year),   static_cast<uint16_t>(month),
                    static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
                    static_cast<uint16_t>(minute), static_cast<uint16_t>(second)};
  const uint32_t secs = clk_julian_to_secs(j);
  // A day the month does not have, or a time before the epoch, does not
  // come back the same.
  clk_julian_type back;
  clk_secs_to_julian(secs, back);
  if (back.year != j.year || back.month != j.month || back.day != j.day || back.hour != j.hour ||
      back.minute != j.minute || back.second != j.second) {
    return false;
  }
  // The first unit at or after the millisecond, so that it prints back the same.
  stamp = uint64_t{secs} * kStampUnitsPerSec +
          (static_cast<uint64_t>(ms) * kStampUnitsPerSec + 999) / 1000;
  return true;
}

bool log_snapshot_read(LeView pkt, log_snapshot& s) {
  if (pkt.size() < kStatLogBytes || *pkt.u16(0) != kStatLogBytes || *pkt.u16(2) != kStatLogCode) {
    return false;
  }
  s.first_stamp = *pkt.u64(4);
  s.latest_stamp = *pkt.u64(12);
  s.log_mask = *pkt.u32(20);
  chars(pkt, 24, s.compile_date);
  chars(pkt, 35, s.compile_time);
  chars(pkt, 43, s.release_date);
  chars(pkt, 54, s.release_time);
  chars(pkt, 62, s.sw_dir);
  s.scm = *pkt.u8(70);
  s.cai_rev = *pkt.u8(71);
  s.model = *pkt.u8(72);
  s.firmware = *pkt.u16(73);
  s.slot_cycle = *pkt.u8(75);
  // The status response from its byte 1 on starts at 76.
  constexpr size_t st = 75;
  s.demod = *pkt.u8(st + 1);
  s.decod = *pkt.u8(st + 2);
  s.inter = *pkt.u8(st + 3);
  s.esn = *pkt.u32(st + 4);
  s.rf_mode = *pkt.u16(st + 8);
  s.min1[0] = *pkt.u32(st + 10);
  s.min1[1] = *pkt.u32(st + 14);
  s.min2[0] = *pkt.u16(st + 18);
  s.min2[1] = *pkt.u16(st + 20);
  s.cdma_state = *pkt.u16(st + 23);
  s.frame_quality = *pkt.u8(st + 25);
  s.entry_reason = *pkt.u16(st + 32);
  s.channel = static_cast<int16_t>(*pkt.u16(st + 34));
  s.code_channel = *pkt.u8(st + 36);
  s.pilot_pn = *pkt.u16(st + 37);
  s.sid = static_cast<int16_t>(*pkt.u16(st + 39));
  s.nid = *pkt.u16(st + 41);
  s.locaid = *pkt.u16(st + 43);
  s.rssi = *pkt.u16(st + 45);
  s.analog_power = *pkt.u8(st + 47);
  return true;
}

void log_software_text(uint16_t firmware, char* buf) {
  char d[6];
  std::snprintf(d, sizeof d, "%05u", unsigned{firmware});
  buf[0] = d[1];
  buf[1] = d[2];
  buf[2] = '.';
  buf[3] = d[3];
  buf[4] = d[4];
  buf[5] = '\0';
}

const char* log_model_name(uint8_t model) {
  constexpr const char* names[] = {"mobile", "portable", "cedar1", "cedar2", "rowan", "larch"};
  return model < std::size(names) ? names[model] : "";
}

const char* log_rf_mode_name(uint16_t mode) {
  constexpr const char* names[] = {"ANALOG", "CDMA", "PCN"};
  return mode < std::size(names) ? names[mode] : "";
}

bool log_position_read(LeView pkt, log_position& out) {
  if (pkt.size() < kLogHeaderBytes) return false;
  const uint16_t length = *pkt.u16(0), code = *pkt.u16(2);
  const uint8_t* p = pkt.data();
  log_position r{};
  if (code == kLogCodeBase + kLogBitGps && length == kGpsRecBytes && pkt.size() >= kGpsRecBytes) {
    // Time of day (5 digits at 12), longitude (sign at 18, 8 digits),
    // latitude (sign at 27, 7 digits), heading and miles an hour (3 digits
    // each at 35), eight digits at a time, the short fields led by zeros.
    long tod, lon, lat, heading_mph;
    if (!eight_digits(*pkt.u64(12) << 24 | 0x303030, tod) || !eight_digits(*pkt.u64(19), lon) ||
        !eight_digits((*pkt.u64(27) & ~uint64_t{0xFF}) | 0x30, lat) ||
        !eight_digits(*pkt.u64(35) << 16 | 0x3030, heading_mph) || !apply_sign(p[18], lon) ||
        !apply_sign(p[27], lat)) {
      return false;
    }
    r.lon = lon / 1e5;
    r.lat = lat / 1e5;
    r.gps = true;
    r.time_of_day = static_cast<int>(tod);
    r.heading = static_cast<int>(heading_mph / 1000);
    r.speed_kmh = heading_mph % 1000 * 1.609344;
    r.source = static_cast<char>(p[41]);
    r.age = static_cast<char>(p[42]);
  } else if (code == kLogCodeBase + kLogBitEtak && length == kEtakRecBytes &&
             pkt.size() >= kEtakRecBytes) {
    long d1, d2, d3;
    if (!decimal(p + 12, 11, r.lat) || !decimal(p + 23, 11, r.lon) || !digits(p + 35, 2, d1) ||
        !digits(p + 38, 1, d3)) {
      return false;
    }
    d2 = d1 % 10;
    d1 /= 10;
    // Tenths of a metre per second; the separator between is not read.
    long v = 100 * d1 + 10 * d2 + d3;
    if (p[34] == '-') v = -v;
    r.gps = false;
    r.speed_kmh = v * 0.36;
    r.heading = -1;
    r.time_of_day = -1;
  } else {
    return false;
  }
  if (!in_range(r.lat, r.lon)) return false;
  out = r;
  return true;
}

double log_distance_m(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthRadiusM = 6371008.8;
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double dlat = (lat2 - lat1) * kRad, dlon = (lon2 - lon1) * kRad;
  // Fixes a second apart are metres apart: on that scale the plane through
  // the mean latitude is exact to far below a millimetre, and costs one
  // cosine instead of the haversine's five functions.
  if (std::fabs(dlat) < 1e-3 && std::fabs(dlon) < 1e-3) {
    const double x = dlon * std::cos((lat1 + lat2) / 2 * kRad);
    return kEarthRadiusM * std::sqrt(x * x + dlat * dlat);
  }
  const double a =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthRadiusM * std::asin(std::sqrt(std::fmin(1.0, a)));
}

void log_pilot_tracker::take(uint16_t pilot_word, int16_t energy_db) {
  entry& e = pilots_[pilot_word & 0x1FF];
  e.seen = ++records_;
  e.energy_db = energy_db;
  e.active = (pilot_word & 0x8000) != 0;
}

bool log_pilot_tracker::strongest(uint16_t& pn, int16_t& energy_db) const {
  bool found = false;
  for (uint16_t i = 0; i < 512; ++i) {
    const entry& e = pilots_[i];
    if (!e.active || e.seen == 0 || records_ - e.seen >= kStaleRecords) continue;
    if (!found || e.energy_db > energy_db) {
      pn = i;
      energy_db = e.energy_db;
      found = true;
    }
  }
  return found;
}

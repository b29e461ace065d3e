/*
 * Turns one received NMEA line at a time into a TAIP position/velocity message, or into a verdict
 * on why there is none. The frame and checksum are checked first, then the body is split into
 * fields that point into the caller's buffer. A GGA only updates the quality and satellite count
 * kept in the unit; an RMC builds the message from its own fields and those kept values, so a GGA
 * affects the RMCs after it. msg is written for a fix alone, without a terminating zero.
 */
#include "position/nav_nmea.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kMaxFields = 24;

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The fields between "$" and "*" split at commas; false for more than fit.
bool split(std::string_view body, std::string_view (&f)[kMaxFields], size_t& count) {
  count = 0;
  size_t start = 0;
  // Runs one step past the last character so that the final field is closed too: "a,b," gives
  // three fields, the last empty, and an empty body gives one.
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == ',') {
      if (count == kMaxFields) return false;
      f[count++] = body.substr(start, i - start);
      start = i + 1;
    }
  }
  return true;
}

// A decimal number with at most one point, filling the field; false for an
// empty field or anything else.
bool number(std::string_view s, double& out) {
  if (s.empty()) return false;
  // scale is 0 until the point is seen, then grows tenfold per digit: "12.5" ends with v 125 and
  // scale 10. Signs are refused, so results are never negative, but a long digit string can be
  // huge and callers must check the range before converting.
  double v = 0, scale = 0;
  bool any = false;
  for (char c : s) {
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (scale != 0) scale *= 10;
      any = true;
    } else {
      return false;
    }
  }
  if (!any) return false;
  out = scale != 0 ? v / scale : v;
  return true;
}

// "ddmm.mmmm" (deg_digits 2) or "dddmm.mmmm" (3) and its hemisphere.
bool angle(std::string_view s, std::string_view hemi, size_t deg_digits, char plus, char minus,
           double limit, double& out) {
  if (s.size() < deg_digits + 2 || hemi.size() != 1) return false;
  double deg, min;
  if (!number(s.substr(0, deg_digits), deg) || !number(s.substr(deg_digits), min) || min >= 60) {
    return false;
  }
  // "3252.6" with two degree digits is 32 + 52.6 / 60 = 32.87667. The limit is tested with the
  // minutes included, so 90 degrees and 0.1 minute is refused.
  const double v = deg + min / 60;
  if (v > limit) return false;
  if (hemi[0] == plus) {
    out = v;
  } else if (hemi[0] == minus) {
    out = -v;
  } else {
    return false;
  }
  return true;
}

// "hhmmss[.ss]" as whole seconds since midnight.
bool time_of_day(std::string_view s, long& out) {
  double v;
  // The upper bound comes before the cast because converting a double that does not fit a long is
  // undefined.
  if (s.size() < 6 || !number(s, v) || v >= 240000) return false;
  const long hms = static_cast<long>(v);
  const long h = hms / 10000, m = hms / 100 % 100, sec = hms % 100;
  if (h > 23 || m > 59 || sec > 60) return false;
  // A leap second, 60, is held at 59, so the result stays at or below 86399 and fits five digits.
  out = h * 3600 + m * 60 + std::min(sec, 59L);
  return true;
}

}  // namespace

nmea_result nmea_unit::take(const uint8_t* line, size_t n, char (&msg)[kTaipPvChars]) {
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  // "$" to LF at most 82 characters: without CR LF, 80.
  if (n < 9 || n > kNmeaMaxChars - 2 || line[0] != '$' || line[n - 3] != '*') {
    return nmea_result::bad;
  }
  uint8_t sum = 0;
  for (size_t i = 1; i < n - 3; ++i) {
    if (line[i] < 0x20 || line[i] > 0x7E) return nmea_result::bad;
    sum ^= line[i];
  }
  const int hi = hex_digit(line[n - 2]), lo = hex_digit(line[n - 1]);
  if (hi < 0 || lo < 0 || sum != (hi << 4 | lo)) return nmea_result::bad;

  // Leaves out "$", "*" and the two checksum digits, four characters in all.
  const std::string_view body(reinterpret_cast<const char*>(line) + 1, n - 4);
  std::string_view f[kMaxFields];
  size_t count;
  if (!split(body, f, count) || f[0].size() != 5) return nmea_result::bad;
  const std::string_view talker = f[0].substr(0, 2), type = f[0].substr(2);
  if (talker != "GP" && talker != "GN" && talker != "GL" && talker != "GA") {
    return nmea_result::none;
  }
  if (type == "GGA") {
    if (count < 8) return nmea_result::bad;
    double q, sats = 0;
    // Numbers are read into their fields' ranges before they are converted.
    if (!number(f[6], q) || q > 9) return nmea_result::bad;
    if (!f[7].empty() && (!number(f[7], sats) || sats > 99)) return nmea_result::bad;
    // Stored only once both fields have passed, so a bad GGA leaves the earlier values in place.
    quality_ = static_cast<int>(q);
    satellites_ = static_cast<int>(sats);
    return quality_ == 0 ? nmea_result::miss : nmea_result::none;
  }
  if (type != "RMC") return nmea_result::none;
  if (count < 10) return nmea_result::bad;
  if (f[2] == "V") return nmea_result::miss;
  if (f[2] != "A") return nmea_result::bad;
  // NMEA 2.3 and later: mode N is no fix whatever the status says.
  if (count >= 13 && f[12] == "N") return nmea_result::miss;
  long tod;
  double lat, lon, knots = 0, course = 0;
  if (!time_of_day(f[1], tod) || !angle(f[3], f[4], 2, 'N', 'S', 90, lat) ||
      !angle(f[5], f[6], 3, 'E', 'W', 180, lon)) {
    return nmea_result::bad;
  }
  if (!f[7].empty() && !number(f[7], knots)) return nmea_result::bad;
  // Below 360.5 the course rounds to 360 at most, which the remainder below turns into 0.
  if (!f[8].empty() && (!number(f[8], course) || course >= 360.5)) return nmea_result::bad;

  // The TAIP source: from the latest GGA's quality, else from the RMC mode.
  char source = '9';
  const bool three_d = satellites_ >= 4;
  if (quality_ == 1) source = three_d ? '1' : '0';
  if (quality_ == 2) source = three_d ? '3' : '2';
  if (quality_ == 6) source = '6';
  // The RMC mode decides only before any GGA has been accepted.
  if (quality_ < 0 && count >= 13) {
    if (f[12] == "A") source = '1';
    if (f[12] == "D") source = '3';
    if (f[12] == "E") source = '6';
  }
  const long lat_e5 = std::lround(std::fabs(lat) * 1e5), lon_e5 = std::lround(std::fabs(lon) * 1e5);
  // Capped before rounding, so the speed fits three digits: 26.1 knots give 30.
  const long mph = std::lround(std::min(999.0, knots * 1.150779));
  const long heading = std::lround(course) % 360;
  char text[64];
  // The ranges checked above keep each field at its width, so the text is exactly 36 characters
  // and the checksum lands at index 36.
  std::snprintf(text, sizeof text, ">RPV%05ld%c%07ld%c%08ld%03ld%03ld%c2;*", tod,
                lat < 0 ? '-' : '+', lat_e5, lon < 0 ? '-' : '+', lon_e5, mph, heading, source);
  uint8_t ck = 0;
  for (size_t i = 0; i < 36; ++i) ck ^= static_cast<uint8_t>(text[i]);
  std::snprintf(text + 36, sizeof text - 36, "%02X", ck);
  std::memcpy(msg, text, kTaipPvChars);
  return nmea_result::fix;
}

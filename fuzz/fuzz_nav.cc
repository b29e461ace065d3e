// The NMEA receiver's bytes, cut into sentences as the position task cuts
// them (at each CR or line feed, and before each "$"): whatever arrives, a fix is a TAIP
// PV message whose every field holds what the GPS path and the GPS record
// read at its columns.
#include "fuzz/fuzz_util.h"
#include "position/nav_nmea.h"

namespace {

bool digits(const char* p, int from, int to) {
  for (int i = from; i <= to; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

bool sign(char c) { return c == '+' || c == '-'; }

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int number(const char* p, int from, int to) {
  int v = 0;
  for (int i = from; i <= to; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

void check_taip(const char (&m)[kTaipPvChars]) {
  FUZZ_CHECK(m[0] == '>' && m[1] == 'R' && m[2] == 'P' && m[3] == 'V');
  FUZZ_CHECK(digits(m, 4, 8) && number(m, 4, 8) < 86400);    // time of day
  FUZZ_CHECK(sign(m[9]) && digits(m, 10, 16));               // latitude
  FUZZ_CHECK(sign(m[17]) && digits(m, 18, 25));              // longitude
  FUZZ_CHECK(digits(m, 26, 28));                             // speed
  FUZZ_CHECK(digits(m, 29, 31) && number(m, 29, 31) < 360);  // heading
  FUZZ_CHECK(digits(m, 32, 32) && m[33] == '2');             // source, age
  FUZZ_CHECK(m[34] == ';' && m[35] == '*' && hex(m[36]) && hex(m[37]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nmea_unit unit;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    const bool cr = i < size && (data[i] == '\r' || data[i] == '\n');
    const bool dollar = i < size && data[i] == '$' && i > start;
    if (i < size && !cr && !dollar) continue;
    if (i > start) {
      char msg[kTaipPvChars];
      if (unit.take(data + start, i - start, msg) == nmea_result::fix) check_taip(msg);
    }
    start = cr ? i + 1 : i;
  }
  return 0;
}

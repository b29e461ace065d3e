/*
 * Runs a table of NMEA lines through the converter and checks the verdict on the last line of each
 * case and, for a fix, the whole TAIP message. The helpers frame a body with a correct checksum,
 * so a case with a bad field gets past the checksum test and fails on the field itself. Cases that
 * test the framing write or cut the line by hand. The message is compared in two parts: its first
 * 33 characters against the table, the rest against a checksum worked out here.
 */
#include "position/nav_nmea.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "$" body "*" checksum CR LF.
std::string sentence(const std::string& body) {
  // An XOR of bytes stays within 0xFF, so the format gives exactly two digits and the frame adds
  // six characters to the body.
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char ck[4];
  std::snprintf(ck, sizeof ck, "%02X", sum);
  return "$" + body + "*" + ck + "\r\n";
}

// The checksum's hex digits in lower case.
std::string lower(std::string s) {
  // Starts at the "*" because lower case in the body would change both the sentence type and the
  // sum. Without a "*", find returns npos and the loop does not run.
  for (size_t i = s.find('*'); i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(s[i]));
  return s;
}

// A null taip means that the message is not looked at, as for each case that is no fix.
struct take_case {
  const char* name;
  std::vector<std::string> lines;  // fed in order; the last one is checked
  nmea_result result;
  const char* taip;  // the message up to the source character, for a fix
};

TEST(NavNmea, SentencesToTaipMessages) {
  // The body is 65 characters plus 20 zeros, 91 once framed. Its checksum and fields are sound, so
  // only the length rule can refuse it.
  const std::string long_body =
      "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W," + std::string(20, '0');
  // In the first case 12:35:19 is 45319 seconds, 48 degrees 7.038 minutes is +4811730, 11 degrees
  // 31 minutes is +01151667, 22.4 knots are 026 mph and 84.4 degrees are 084; the source is 9
  // since there is neither a GGA nor a mode. In the date line case 359.6 degrees round to 360 and
  // are written 000.
  const take_case cases[] = {
      {"north east, NMEA 2.0 RMC without mode",
       {sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")},
       nmea_result::fix,
       ">RPV45319+4811730+011516670260849"},
      {"south west, empty course, mode A",
       {sentence("GNRMC,000000.00,A,3352.1234,S,15112.0000,W,0.0,,010126,,,A")},
       nmea_result::fix,
       ">RPV00000-3386872-151200000000001"},
      {"the date line from the west",
       {sentence("GPRMC,235959,A,0000.000,N,17959.9999,W,10.0,359.6,010126,,,D")},
       nmea_result::fix,
       ">RPV86399+0000000-180000000120003"},
      {"GGA quality 2 with 8 satellites: 3D DGPS",
       {sentence("GPGGA,120000,3252.6,N,11714.0,W,2,08,0.9,20.0,M,-35.0,M,,"),
        sentence("GPRMC,120001,A,3252.6000,N,11714.0000,W,1.0,90.0,251226,,,D")},
       nmea_result::fix,
       ">RPV43201+3287667-117233330010903"},
      {"GGA quality 1 with 3 satellites: 2D GPS",
       {sentence("GLGGA,120000,3252.6,N,11714.0,W,1,03,2.0,,,,,,"),
        sentence("GARMC,120001,A,3252.6000,N,11714.0000,W,,,251226,,")},
       nmea_result::fix,
       ">RPV43201+3287667-117233330000000"},
      {"lower-case checksum digits",
       {lower(sentence("GPRMC,1,V,,,,,,,,,"))},
       nmea_result::miss,
       nullptr},
      {"a GGA with a fix records nothing by itself",
       {sentence("GPGGA,120000,3252.6,N,11714.0,W,1,05,1.0,20.0,M,,,,")},
       nmea_result::none,
       nullptr},
      {"RMC status V: no fix",
       {sentence("GPRMC,120001,V,,,,,,,251226,,,N")},
       nmea_result::miss,
       nullptr},
      {"RMC mode N: no fix whatever the status",
       {sentence("GPRMC,120001,A,3252.6,N,11714.0,W,0,0,251226,,,N")},
       nmea_result::miss,
       nullptr},
      {"GGA quality 0: no fix",
       {sentence("GNGGA,120000,,,,,0,00,,,,,,,")},
       nmea_result::miss,
       nullptr},
      {"other sentence types pass",
       {sentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00")},
       nmea_result::none,
       nullptr},
      {"other talkers pass",
       {sentence("BDRMC,120001,A,3252.6,N,11714.0,W,0,0,251226,,")},
       nmea_result::none,
       nullptr},
      {"bad checksum",
       {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00\r\n"},
       nmea_result::bad,
       nullptr},
      {"longer than 82 characters", {sentence(long_body)}, nmea_result::bad, nullptr},
      {"binary noise", {std::string("\x01\x7E\xFF\x00\x24\x47", 6)}, nmea_result::bad, nullptr},
      {"no dollar", {sentence("GPRMC,1,V,,,,,,,,,").substr(1)}, nmea_result::bad, nullptr},
      {"a fix without a latitude",
       {sentence("GPRMC,120001,A,,N,11714.0,W,0,0,251226,,")},
       nmea_result::bad,
       nullptr},
      {"minutes past 60",
       {sentence("GPRMC,120001,A,3260.0,N,11714.0,W,0,0,251226,,")},
       nmea_result::bad,
       nullptr},
      {"hemisphere letter wrong",
       {sentence("GPRMC,120001,A,3252.6,E,11714.0,W,0,0,251226,,")},
       nmea_result::bad,
       nullptr},
      {"speed not a number",
       {sentence("GPRMC,120001,A,3252.6,N,11714.0,W,1x,0,251226,,")},
       nmea_result::bad,
       nullptr},
      // Numbers too large for their fields: the speed is held at 999 mph as
      // the TAIP field holds; the others are bad.
      {"speed past 999 mph",
       {sentence("GPRMC,120001,A,3252.6,N,11714.0,W,99999999999999999999.9,0,251226,,")},
       nmea_result::fix,
       ">RPV43201+3287667-117233339990009"},
      {"course past 360",
       {sentence("GPRMC,120001,A,3252.6,N,11714.0,W,1,99999999999999999999,251226,,")},
       nmea_result::bad,
       nullptr},
      {"time of day past 23:59:60",
       {sentence("GPRMC,99999999999999999999,A,3252.6,N,11714.0,W,1,0,251226,,")},
       nmea_result::bad,
       nullptr},
      {"GGA quality past its digit",
       {sentence("GPGGA,120000,3252.6,N,11714.0,W,99999999999999999999,08,0.9,,,,,,")},
       nmea_result::bad,
       nullptr},
  };
  for (const take_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new unit for each case keeps one case's GGA out of the next, while the lines within a case
    // share it, which is how a GGA reaches its RMC.
    nmea_unit unit;
    nmea_result r = nmea_result::none;
    char msg[kTaipPvChars];
    std::memset(msg, 0, sizeof msg);
    for (const std::string& l : c.lines) {
      // The length comes from the string, so the noise case is passed whole although it holds a
      // zero byte.
      r = unit.take(reinterpret_cast<const uint8_t*>(l.data()), l.size(), msg);
    }
    // A wrong verdict ends the whole test here, so the cases after it do not run; the trace names
    // the one that failed.
    ASSERT_EQ(r, c.result);
    if (c.taip) {
      // msg has no terminating zero, so the length must be given: 4 for ">RPV", 5 time, 8
      // latitude, 9 longitude, 3 speed, 3 heading and 1 source make 33.
      EXPECT_EQ(std::string(msg, 33), c.taip);
      // Age "fresh", then the TAIP checksum of the characters before it.
      EXPECT_EQ(msg[33], '2');
      // The sum covers indexes 0 to 35, with the ";*" included; its two digits are at 36 and 37.
      unsigned ck = 0;
      for (int i = 0; i < 36; ++i) ck ^= static_cast<unsigned char>(msg[i]);
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", ck);
      EXPECT_EQ(std::string(msg + 34, 4), std::string(";*") + hex);
    }
  }
}

}  // namespace

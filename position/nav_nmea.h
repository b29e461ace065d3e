// The NMEA 0183 navigation unit: most GPS receivers sold today speak NMEA,
// not TAIP. Each fix of an RMC sentence becomes the 38-character TAIP
// position/velocity message that the GPS unit answers, so that the GPS path
// (the message size check, the speed rule, the GPS record of the log) takes
// it unchanged and log files stay one format. docs/nav_nmea.md describes the
// conversion.
//
// Sentences are taken as the port delivers them, one line each: "$", a
// two-letter talker (GP, GN, GL or GA), the type, comma-separated fields,
// "*", two hex digits of checksum (the XOR of every byte between "$" and
// "*"), then CR LF. RMC gives a fix (or, with status V, none); GGA gives the
// fix quality and satellites that the TAIP source character tells, and with
// quality 0 counts as no fix. Other sentence types are passed over.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kNmeaMaxChars = 82;  // "$" to LF
inline constexpr size_t kTaipPvChars = 38;   // the GPS answer without its end byte

enum class nmea_result : uint8_t {
  none,  // a sound sentence of another type, or a GGA with a fix: nothing to record
  fix,   // an RMC with a fix: the TAIP message was written
  miss,  // no fix (RMC status V, GGA quality 0)
  bad,   // a bad checksum, a line too long, noise, fields that do not parse
};

class nmea_unit {
 public:
  // One line as received (its CR and LF may still be on it). For a fix,
  // writes the TAIP message into msg.
  nmea_result take(const uint8_t* line, size_t n, char (&msg)[kTaipPvChars]);

 private:
  // The latest GGA: its quality (-1 before any) and satellites in use.
  int quality_ = -1;
  int satellites_ = 0;
};

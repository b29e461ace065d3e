// Decoders of the log packets whose layouts kv knows, beside the searcher and
// finger readers of analyzer/srch_rec.h: the status snapshot, the position
// records, and the handset time stamp as calendar time. docs/log_file.md
// gives every offset.
//
// Each decoder takes the packet's bytes (its own length, from its length
// field on) and returns false, touching nothing usable, unless every field it
// reads lies inside them and holds what its layout says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"

// The handset time stamp counts 1/52,428,800 s since 6 January 1980.
inline constexpr uint64_t kStampUnitsPerSec = 32768ull * 1600;

// "1995-06-12 15:33:07.400" (sep ' ') or "1995-06-12T15:33:07.400" (sep 'T')
// and NUL into buf[24]; milliseconds are truncated. Seconds past the 32-bit
// system clock wrap as the handset's own clock does.
inline constexpr size_t kLogTimeChars = 23;
void log_time_text(uint64_t stamp, char sep, char* buf);
// The reverse, for "YYYY-MM-DD[ |T]HH:MM[:SS[.fff]]" or "YYYY-MM-DD"; false
// for anything else.
bool log_time_parse(const char* text, uint64_t& stamp);

// The status snapshot record (code 0x1FFE, 123 bytes).
struct log_snapshot {
  uint64_t first_stamp, latest_stamp;
  uint32_t log_mask;
  char compile_date[12], compile_time[9];  // characters as sent, NUL added
  char release_date[12], release_time[9];
  char sw_dir[9];
  uint8_t scm, cai_rev, model;
  uint16_t firmware;
  uint8_t slot_cycle;
  uint8_t demod, decod, inter;  // 0xFF: none
  uint32_t esn;
  uint16_t rf_mode;  // 0 analog, 1 CDMA, 2 PCN
  uint32_t min1[2];  // number 0 (analog), number 1 (digital)
  uint16_t min2[2];
  uint16_t cdma_state;
  uint8_t frame_quality;
  uint16_t entry_reason;
  int16_t channel;
  uint8_t code_channel;
  uint16_t pilot_pn;
  int16_t sid;
  uint16_t nid, locaid, rssi;
  uint8_t analog_power;
};
bool log_snapshot_read(LeView pkt, log_snapshot& out);
// Firmware revision 271 as "02.71" (5 characters and NUL).
void log_software_text(uint16_t firmware, char* buf);
// "mobile", "portable", "cedar1", "cedar2", "rowan", "larch"; "" past them.
const char* log_model_name(uint8_t model);
// "ANALOG", "CDMA", "PCN"; "" past them.
const char* log_rf_mode_name(uint16_t mode);

// A position record: the GPS record (code 0x1014, 43 bytes) or the Etak
// record (code 0x100D, 39 bytes).
struct log_position {
  bool gps;
  double lat, lon;   // decimal degrees, north and east positive
  double speed_kmh;  // negative when the Etak unit reports reversing
  int heading;       // degrees clockwise from north; -1 when the unit has none
  int time_of_day;   // GPS seconds since midnight; -1 for the Etak
  char source, age;  // GPS source and age characters; 0 for the Etak
};
bool log_position_read(LeView pkt, log_position& out);

// Great-circle distance in metres.
double log_distance_m(double lat1, double lon1, double lat2, double lon2);

// The pilots the searcher reported lately, for "the strongest active pilot
// now": each searcher record updates its pilot's energy and set; a pilot not
// reported in the last kStaleRecords searcher records no longer counts.
class log_pilot_tracker {
 public:
  static constexpr uint32_t kStaleRecords = 80;
  // A searcher record read by srch_rec_read, as its pilot word and energy in
  // dB (the negated srch_pwr, as the status screen shows it).
  void take(uint16_t pilot_word, int16_t energy_db);
  // The strongest active pilot: true and its PN and energy, or false.
  bool strongest(uint16_t& pn, int16_t& energy_db) const;

 private:
  struct entry {
    uint32_t seen = 0;  // record number when last reported; 0 never
    int16_t energy_db = 0;
    bool active = false;
  };
  entry pilots_[512];
  uint32_t records_ = 0;
};

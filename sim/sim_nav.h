// The navigation unit on the position port: a GPS receiver that answers
// ">qpv<" with a TAIP position/velocity report (or sends one every second in
// timed mode), an Etak navigator that answers ESC "]2" with a position and
// speed line, or an NMEA 0183 receiver that sends a GGA and an RMC sentence
// every second unasked. All report a vehicle driving round a fixed route.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_faults.h"
#include "sim/sim_rng.h"

namespace kvsim {

enum class nav_kind : uint8_t { gps, gps_timed, etak, nmea };

struct nav_config {
  nav_kind kind = nav_kind::etak;
  uint64_t seed = 1;
  fault_trigger short_answer;  // cut an answer short
  fault_trigger silence;       // stop answering for silence_s
  double silence_s = 5;
};

struct vehicle_fix {
  double lat = 0, lon = 0;  // degrees
  double speed_mps = 0;
  double heading_deg = 0;
};

// The vehicle's position and speed at time t along the route.
vehicle_fix vehicle_at(double t);

// The unit's answers (without their end byte), exactly as long as the
// console expects: 38 characters for the GPS, 30 for the Etak.
std::string taip_pv_report(const vehicle_fix& f, double t);
std::string etak_report(const vehicle_fix& f);
// "$GPGGA,...*hh\r\n$GPRMC,...*hh\r\n" for the fix at time t (seconds of
// the day from noon, as the TAIP report counts them).
std::string nmea_report(const vehicle_fix& f, double t);

class nav_device : public sim_device {
 public:
  explicit nav_device(const nav_config& cfg);
  void on_input(const uint8_t* p, size_t n, double t, sim_output& out) override;
  void on_time(double t, sim_output& out) override;
  std::string counts_text() const override;

  uint32_t polls() const { return polls_; }
  uint32_t reports() const { return reports_; }

 private:
  void report(double t, sim_output& out);

  nav_config cfg_;
  sim_rng rng_;
  std::string in_;
  double next_timed_ = 1.0;
  double silent_until_ = 0;
  uint32_t polls_ = 0, reports_ = 0, shorts_ = 0, silenced_ = 0;
};

}  // namespace kvsim

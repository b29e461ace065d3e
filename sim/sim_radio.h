// The radio scene: the pilots the handset hears, each with a few multipath
// components whose delays and strengths move slowly, and the pilot sets that
// follow from their strengths. Searcher (0x100F) and finger (0x100B) log
// records, the status RSSI, the pilot sets answer and the signal information
// answer are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_rng.h"

namespace kvsim {

// Pilot set membership bits of the searcher record's pilot word.
constexpr uint16_t pilot_active = 0x8000, pilot_candidate = 0x4000, pilot_neighbour = 0x0800,
                   pilot_remaining = 0x1000;

struct sim_path {
  double delay_chips = 0;  // delay relative to the pilot's first arrival
  double rel_db = 0;       // strength relative to the pilot's main path
  double drift_phase = 0;  // slow movement of delay and strength
};

struct sim_pilot {
  uint16_t pn = 0;
  double ecio_db = -10;     // target Ec/Io of the main path
  double ramp_to_db = -10;  // scenario ramp end value
  double ramp_per_s = 0;    // dB per second towards ramp_to_db
  double delay_chips = 0;   // distance delay of the first arrival
  uint16_t set = pilot_neighbour;
  std::vector<sim_path> paths;
};

struct finger_state {
  uint16_t pn[3] = {0, 0, 0};
  uint16_t pos[3] = {0, 0, 0};
  uint8_t energy[3] = {0, 0, 0};
};

class sim_radio {
 public:
  explicit sim_radio(uint64_t seed);

  // Adds a pilot or changes its strength; a ramp moves it there over seconds.
  void set_pilot(uint16_t pn, double ecio_db, double ramp_s, double delay_chips);
  void remove_pilot(uint16_t pn);
  const std::vector<sim_pilot>& pilots() const { return pilots_; }

  // Moves the scene to time t (seconds) and recomputes the sets; in a call
  // up to three pilots may be active (soft handoff), otherwise one.
  void advance(double t, bool in_traffic);

  // The analyzer's request: which sets to search, and the window width in
  // half chips.
  void set_search(uint16_t set_mask, uint16_t width_half_chips);

  // Searcher record payload (from offset 12) for pilot i.
  std::vector<uint8_t> searcher_payload(size_t i);
  // Pilots that the searcher reports under the current set mask.
  std::vector<size_t> searched() const;
  finger_state fingers() const;

  double rx_dbm() const;  // total received power
  double best_ecio_db() const;
  uint16_t active_pn() const;  // the strongest active pilot
  // Pilot sets answer body (from packet byte 1, 133 bytes).
  std::vector<uint8_t> pilot_sets_payload() const;

 private:
  double path_ecio(const sim_pilot& p, const sim_path& path) const;
  double path_delay_eighths(const sim_pilot& p, const sim_path& path) const;

  sim_rng rng_;
  std::vector<sim_pilot> pilots_;
  double t_ = 0;
  uint16_t set_mask_ = 0xF800;
  uint16_t width_ = 48;
};

// Position of the reference path in 1/8 chips; the searcher window follows it.
constexpr uint16_t radio_reference_eighths = 0x4000;

}  // namespace kvsim

/*
 * Simulates the pilots a handset hears and turns them into searcher, finger, signal and pilot set
 * data. Pilots are added, ramped or removed in one list, and advance() sets the clock, moves the
 * ramps and sorts the pilots into sets. The payload and level methods then compute strengths and
 * delays from that shared clock, so results taken between two calls of advance() describe the same
 * instant. A new pilot stays a neighbour until the next advance(), so call that before reading
 * sets or fingers.
 */
#include "sim/sim_radio.h"

#include <algorithm>
#include <cmath>

#include "core/le_bytes.h"

namespace kvsim {
namespace {

constexpr double two_pi = 6.283185307179586;

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { le_put16(v.data() + at, x); }

// Searcher gain index 1 (gain 4), integration 32, two non-coherent sums: the
// energy of a path of Ec/Io e (dB) is then 10^((329 + 8e) / 80), which the
// console's energy formula turns back into e.
constexpr uint8_t srch_gain_index = 1, srch_integration = 32, srch_noncoherent = 2;

// At -10 dB this gives 10^(249 / 80), about 1295.
double peak_energy(double ecio_db) { return std::pow(10.0, (329.0 + 8.0 * ecio_db) / 80.0); }

}  // namespace

sim_radio::sim_radio(uint64_t seed) : rng_(seed) {}

// The PN is masked to 9 bits before the lookup, so 0x205 and 5 are the same pilot. A known pilot
// keeps its paths and ramps from its present strength, while a new one with a ramp starts at -30
// dB. A negative delay leaves a known pilot's delay alone.
void sim_radio::set_pilot(uint16_t pn, double ecio_db, double ramp_s, double delay_chips) {
  pn &= 0x1FF;
  auto it =
      std::find_if(pilots_.begin(), pilots_.end(), [pn](const sim_pilot& p) { return p.pn == pn; });
  if (it == pilots_.end()) {
    sim_pilot p;
    p.pn = pn;
    p.ecio_db = ramp_s > 0 ? -30.0 : ecio_db;
    p.delay_chips = delay_chips;
    const int n_paths = 1 + static_cast<int>(rng_.below(3));
    for (int k = 0; k < n_paths; ++k) {
      sim_path path;
      // Path 0 has no offset in delay or strength, which makes it the main path. Other methods
      // read paths[0] unchecked, so every pilot needs at least one path.
      path.delay_chips = k == 0 ? 0.0 : 1.5 + 2.5 * k + rng_.unit();
      path.rel_db = k == 0 ? 0.0 : -3.0 - 3.0 * k - 2.0 * rng_.unit();
      path.drift_phase = rng_.unit() * two_pi;
      p.paths.push_back(path);
    }
    pilots_.push_back(p);
    it = pilots_.end() - 1;
  }
  if (delay_chips >= 0) it->delay_chips = delay_chips;
  it->ramp_to_db = ecio_db;
  if (ramp_s > 0) {
    // A new pilot ramped to -10 dB over 5 s climbs from -30 at 4 dB per second.
    it->ramp_per_s = std::fabs(ecio_db - it->ecio_db) / ramp_s;
  } else {
    it->ecio_db = ecio_db;
    it->ramp_per_s = 0;
  }
}

void sim_radio::remove_pilot(uint16_t pn) {
  pn &= 0x1FF;
  std::erase_if(pilots_, [pn](const sim_pilot& p) { return p.pn == pn; });
}

void sim_radio::set_search(uint16_t set_mask, uint16_t width_half_chips) {
  set_mask_ = set_mask;
  width_ = width_half_chips;
}

double sim_radio::path_ecio(const sim_pilot& p, const sim_path& path) const {
  // Slow fading of a few dB, a different period for every path.
  const double fade =
      2.5 * std::sin(two_pi * t_ / (7.0 + 3.0 * path.drift_phase) + path.drift_phase);
  return p.ecio_db + path.rel_db + fade;
}

double sim_radio::path_delay_eighths(const sim_pilot& p, const sim_path& path) const {
  const double wander =
      0.6 * std::sin(two_pi * t_ / (25.0 + 5.0 * path.drift_phase) + path.drift_phase);
  return 8.0 * (p.delay_chips + path.delay_chips + wander);
}

void sim_radio::advance(double t, bool in_traffic) {
  // A clock that steps back moves no ramp.
  const double dt = std::max(0.0, t - t_);
  t_ = t;
  for (auto& p : pilots_) {
    if (p.ramp_per_s <= 0) continue;
    const double step = p.ramp_per_s * dt;
    // Landing exactly on the target when the step would reach it keeps the ramp from overshooting.
    if (std::fabs(p.ramp_to_db - p.ecio_db) <= step) {
      p.ecio_db = p.ramp_to_db;
      p.ramp_per_s = 0;
    } else {
      p.ecio_db += p.ramp_to_db > p.ecio_db ? step : -step;
    }
  }
  // Indexes are sorted instead of the pilots, so the list order that searched() and
  // searcher_payload() rely on does not change.
  std::vector<size_t> order(pilots_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return path_ecio(pilots_[a], pilots_[a].paths[0]) > path_ecio(pilots_[b], pilots_[b].paths[0]);
  });
  int active = 0;
  for (size_t rank = 0; rank < order.size(); ++rank) {
    auto& p = pilots_[order[rank]];
    const double e = path_ecio(p, p.paths[0]);
    // The strongest pilot is active however weak it is. In a call, main paths at -8, -12, -14 and
    // -20 dB become active, active, candidate and neighbour; a fourth pilot above -13 dB is only a
    // candidate.
    if (rank == 0 || (in_traffic && active < 3 && e > -13.0)) {
      p.set = pilot_active;
      ++active;
    } else if (in_traffic && e > -15.0) {
      p.set = pilot_candidate;
    } else if (e > -26.0) {
      p.set = pilot_neighbour;
    } else {
      p.set = pilot_remaining;
    }
  }
}

// The indexes are for searcher_payload() and hold until a pilot is removed.
std::vector<size_t> sim_radio::searched() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < pilots_.size(); ++i) {
    const uint16_t s = pilots_[i].set;
    // The remaining set shows only when neighbours are asked for too.
    if ((s & set_mask_) != 0 || (s == pilot_remaining && (set_mask_ & pilot_neighbour) != 0))
      out.push_back(i);
  }
  return out;
}

// Not const, because the noise in each sample draws from the random generator. An index out of
// range throws.
std::vector<uint8_t> sim_radio::searcher_payload(size_t i) {
  const sim_pilot& p = pilots_.at(i);
  const uint16_t n = std::clamp<uint16_t>(width_, 2, 384);
  std::vector<uint8_t> v(13 + 2 * static_cast<size_t>(n), 0);
  v[0] = srch_gain_index;
  v[1] = srch_integration;
  v[2] = srch_noncoherent;
  // The PN takes the low 9 bits and the set bits start at 0x0800, so the two never overlap.
  put16(v, 3, static_cast<uint16_t>(p.pn | p.set));
  // Centre the window on the first arrival, two chips later.
  const double centre = radio_reference_eighths + 8.0 * (p.delay_chips + 2.0);
  // Samples are 4 eighths (half a chip) apart, so n of them span 4n and the end lies 2n past the
  // centre. With n = 48 and no delay, the centre is 16400, the end 16496 and the first sample
  // 16304.
  const auto end = static_cast<uint16_t>(static_cast<int>(centre) + 2 * n);
  put16(v, 5, end);
  put16(v, 11, n);
  for (uint16_t k = 0; k < n; ++k) {
    const double pos = static_cast<double>(end) - 4.0 * n + 4.0 * k;
    double e = 20.0 + rng_.below(40);
    for (const auto& path : p.paths) {
      const double x =
          std::fabs(pos - (radio_reference_eighths + path_delay_eighths(p, path))) / 8.0;
      // A path adds energy only within one chip of its position; half a chip away it gives a
      // quarter of its peak.
      if (x < 1.0) e += peak_energy(path_ecio(p, path)) * (1.0 - x) * (1.0 - x);
    }
    put16(v, 13 + 2 * static_cast<size_t>(k), static_cast<uint16_t>(std::min(e, 65535.0)));
  }
  return v;
}

finger_state sim_radio::fingers() const {
  struct cand {
    double e;
    uint16_t pn;
    double pos;
  };
  std::vector<cand> paths;
  for (const auto& p : pilots_) {
    if (p.set != pilot_active) continue;
    for (const auto& path : p.paths)
      paths.push_back({path_ecio(p, path), p.pn, path_delay_eighths(p, path)});
  }
  std::sort(paths.begin(), paths.end(), [](const cand& a, const cand& b) { return a.e > b.e; });
  finger_state f;
  for (size_t k = 0; k < 3 && k < paths.size(); ++k) {
    // The list is sorted strongest first, so no later path can qualify either. Unfilled fingers
    // stay zero.
    if (paths[k].e < -20.0) break;  // too weak to hold a finger: idle
    f.pn[k] = paths[k].pn;
    f.pos[k] = static_cast<uint16_t>(radio_reference_eighths + paths[k].pos);
    // -10 dB gives 30; from about -0.7 dB upwards the byte stays at 255.
    f.energy[k] =
        static_cast<uint8_t>(std::clamp(300.0 * std::pow(10.0, paths[k].e / 10.0), 1.0, 255.0));
  }
  return f;
}

double sim_radio::best_ecio_db() const {
  // This floor is also the result when there are no pilots.
  double best = -31.5;
  for (const auto& p : pilots_) best = std::max(best, path_ecio(p, p.paths[0]));
  return best;
}

double sim_radio::rx_dbm() const {
  return -78.0 + 4.0 * std::sin(two_pi * t_ / 40.0) + best_ecio_db() * 0.3;
}

uint16_t sim_radio::active_pn() const {
  for (const auto& p : pilots_)
    if (p.set == pilot_active) return p.pn;
  return 0;
}

std::vector<uint8_t> sim_radio::pilot_sets_payload() const {
  // Five header bytes and 32 records of four bytes. Records are grouped by set in the order of the
  // three counts, so a reader can split them by count alone; remaining pilots are left out.
  std::vector<uint8_t> v(133, 0);
  put16(v, 0, 4);  // remaining set pilot increment
  size_t rec = 0;
  uint8_t counts[3] = {0, 0, 0};
  const uint16_t order[3] = {pilot_active, pilot_candidate, pilot_neighbour};
  for (int s = 0; s < 3; ++s) {
    for (const auto& p : pilots_) {
      if (p.set != order[s] || rec == 32) continue;
      const double e = path_ecio(p, p.paths[0]);
      put16(v, 5 + 4 * rec, p.pn);
      // Strength is in half dB steps below zero: -10 dB is stored as 20, and -31.5 dB or weaker as
      // 63.
      put16(v, 7 + 4 * rec, static_cast<uint16_t>(std::clamp(-2.0 * e, 0.0, 63.0)));
      ++rec;
      ++counts[s];
    }
  }
  v[2] = counts[0];
  v[3] = counts[1];
  v[4] = counts[2];
  return v;
}

}  // namespace kvsim

#include "sim/sim_nav.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kvsim {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double metres_per_degree = 111320.0;
constexpr double report_lead_s = 0.6;  // more than the runner's idle period

// A closed route of waypoints (latitude, longitude).
struct waypoint {
  double lat, lon;
};
constexpr waypoint route[] = {
    {32.8801, -117.2340}, {32.8845, -117.2252}, {32.8921, -117.2263},
    {32.8957, -117.2391}, {32.8890, -117.2448}, {32.8822, -117.2419},
};
constexpr size_t route_points = sizeof route / sizeof route[0];

double leg_metres(const waypoint& a, const waypoint& b) {
  const double dy = (b.lat - a.lat) * metres_per_degree;
  const double dx = (b.lon - a.lon) * metres_per_degree * std::cos(a.lat * pi / 180.0);
  return std::hypot(dx, dy);
}

// Speed in m/s: town driving, with stops now and then.
double speed_at(double t) {
  return std::max(0.0, 11.0 + 9.0 * std::sin(t / 23.0) + 3.0 * std::sin(t / 7.0));
}

// Distance driven by time t (the speed integrated in one-second steps).
double distance_at(double t) {
  double d = 0;
  const double whole = std::floor(t);
  for (double s = 0; s < whole; s += 1.0) d += speed_at(s + 0.5);
  return d + speed_at(whole) * (t - whole);
}

}  // namespace

vehicle_fix vehicle_at(double t) {
  double total = 0;
  for (size_t i = 0; i < route_points; ++i)
    total += leg_metres(route[i], route[(i + 1) % route_points]);
  double d = std::fmod(distance_at(std::max(0.0, t)), total);
  vehicle_fix f;
  for (size_t i = 0; i < route_points; ++i) {
    const waypoint& a = route[i];
    const waypoint& b = route[(i + 1) % route_points];
    const double leg = leg_metres(a, b);
    if (d <= leg || i + 1 == route_points) {
      const double u = leg > 0 ? std::min(1.0, d / leg) : 0;
      f.lat = a.lat + u * (b.lat - a.lat);
      f.lon = a.lon + u * (b.lon - a.lon);
      const double dy = b.lat - a.lat, dx = (b.lon - a.lon) * std::cos(a.lat * pi / 180.0);
      f.heading_deg = std::fmod(std::atan2(dx, dy) * 180.0 / pi + 360.0, 360.0);
      break;
    }
    d -= leg;
  }
  f.speed_mps = speed_at(t);
  return f;
}

// TAIP PV: ">RPV", time of day (5), latitude (sign, 2 + 5 digits), longitude
// (sign, 3 + 5 digits), speed mph (3), heading (3), source, age, then ";*"
// and the two-digit checksum (XOR of every character from '>' to '*').
std::string taip_pv_report(const vehicle_fix& f, double t) {
  char buf[64];
  const auto tod = static_cast<long>(std::fmod(43200.0 + t, 86400.0));
  const auto lat = std::lround(std::fabs(f.lat) * 1e5), lon = std::lround(std::fabs(f.lon) * 1e5);
  const long mph = std::min(999L, std::lround(f.speed_mps * 2.2369363));
  std::snprintf(buf, sizeof buf, ">RPV%05ld%c%07ld%c%08ld%03ld%03ld12;*", tod,
                f.lat < 0 ? '-' : '+', lat, f.lon < 0 ? '-' : '+', lon, mph,
                std::lround(f.heading_deg) % 360);
  std::string s(buf);
  unsigned ck = 0;
  for (char c : s) ck ^= static_cast<unsigned char>(c);
  std::snprintf(buf, sizeof buf, "%02X", ck);
  return s + buf;
}

// Etak: two 11-character position fields, then the speed in m/s as sign, two
// digits, '.', one digit; commas between, a carriage return last.
std::string etak_report(const vehicle_fix& f) {
  char buf[64];
  const double v = std::min(99.9, f.speed_mps);
  const long tenths = std::lround(v * 10.0);
  std::snprintf(buf, sizeof buf, "%+011.6f,%+011.6f,%c%02ld.%ld\r", f.lat, f.lon, v < 0 ? '-' : '+',
                std::labs(tenths) / 10, std::labs(tenths) % 10);
  return buf;
}

namespace {

// "$" body "*" and the XOR of the body's bytes, then CR LF.
std::string nmea_sentence(const std::string& body) {
  unsigned ck = 0;
  for (char c : body) ck ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", ck);
  return "$" + body + tail;
}

// Degrees as "ddmm.mmmm" (lat_digits 2) or "dddmm.mmmm" (3).
std::string nmea_angle(double deg, int deg_digits) {
  const double a = std::fabs(deg);
  int whole = static_cast<int>(a);
  long ten_thousandths = std::lround((a - whole) * 60 * 10000);
  if (ten_thousandths >= 600000) {
    ++whole;
    ten_thousandths -= 600000;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0*d%02ld.%04ld", deg_digits, whole, ten_thousandths / 10000,
                ten_thousandths % 10000);
  return buf;
}

}  // namespace

std::string nmea_report(const vehicle_fix& f, double t) {
  const auto tod = static_cast<long>(std::fmod(43200.0 + t, 86400.0));
  char hms[48];
  std::snprintf(hms, sizeof hms, "%02ld%02ld%02ld.00", tod / 3600, tod / 60 % 60, tod % 60);
  const std::string lat = nmea_angle(f.lat, 2) + (f.lat < 0 ? ",S" : ",N");
  const std::string lon = nmea_angle(f.lon, 3) + (f.lon < 0 ? ",W" : ",E");
  char tail[96];
  std::snprintf(tail, sizeof tail, ",%.1f,%.1f,251226,,,A", f.speed_mps * 1.943844, f.heading_deg);
  return nmea_sentence("GPGGA," + std::string(hms) + "," + lat + "," + lon +
                       ",1,08,0.9,20.0,M,-35.0,M,,") +
         nmea_sentence("GPRMC," + std::string(hms) + ",A," + lat + "," + lon + tail);
}

nav_device::nav_device(const nav_config& cfg) : cfg_(cfg), rng_(cfg.seed * 11 + 5) {}

void nav_device::report(double t, sim_output& out) {
  if (cfg_.silence.fire(t, rng_)) {
    ++silenced_;
    silent_until_ = t + cfg_.silence_s;
  }
  if (t < silent_until_) return;
  const vehicle_fix f = vehicle_at(t);
  const bool gps = cfg_.kind == nav_kind::gps || cfg_.kind == nav_kind::gps_timed;
  std::string msg = cfg_.kind == nav_kind::nmea ? nmea_report(f, t)
                    : gps                       ? taip_pv_report(f, t)
                                                : etak_report(f);
  if (cfg_.short_answer.fire(t, rng_)) {
    ++shorts_;
    msg.resize(1 + rng_.below(static_cast<uint32_t>(msg.size() - 1)));
  }
  if (cfg_.kind != nav_kind::nmea) msg.push_back(gps ? '<' : '\n');
  out.send(std::vector<uint8_t>(msg.begin(), msg.end()), t);
  ++reports_;
}

void nav_device::on_input(const uint8_t* p, size_t n, double t, sim_output& out) {
  for (size_t i = 0; i < n; ++i) {
    in_.push_back(static_cast<char>(p[i]));
    if (in_.size() > 16) in_.erase(0, in_.size() - 16);
    bool poll = false;
    if (cfg_.kind == nav_kind::etak) {
      poll = in_.size() >= 3 && in_.compare(in_.size() - 3, 3, "\x1b]2") == 0;
    } else if (in_.size() >= 5) {
      std::string tail = in_.substr(in_.size() - 5);
      for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      poll = tail == ">qpv<";
    }
    if (!poll) continue;
    in_.clear();
    ++polls_;
    if (cfg_.kind != nav_kind::gps_timed && cfg_.kind != nav_kind::nmea) report(t, out);
  }
}

void nav_device::on_time(double t, sim_output& out) {
  if (cfg_.kind != nav_kind::gps_timed && cfg_.kind != nav_kind::nmea) return;
  // Timed reports leave on the second, as a receiver's do. The runner may
  // call only twice a second while the console is quiet, so each report is
  // queued up to report_lead_s ahead, for its own second.
  if (t + report_lead_s < next_timed_) return;
  if (next_timed_ < t) next_timed_ = std::ceil(t);  // behind after a stall: catch up
  report(next_timed_, out);
  next_timed_ += 1.0;
}

std::string nav_device::counts_text() const {
  std::ostringstream s;
  s << "polls " << polls_ << " reports " << reports_ << " injected_short " << shorts_
    << " injected_silence " << silenced_;
  return s.str();
}

}  // namespace kvsim

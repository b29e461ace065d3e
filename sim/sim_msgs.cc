/*
 * Keeps a bounded queue of made-up debug messages and hands them out by level. Time drives it:
 * advance turns elapsed seconds into whole messages, most drawn at random from a table, and burst
 * adds a group at once. Both routes end in raise, the one place that enforces the capacity and
 * counts, and take removes messages from the front.
 */
#include "sim/sim_msgs.h"

namespace kvsim {
namespace {

struct msg_template {
  uint8_t level;
  const char* file;
  uint16_t line;
  const char* format;
  uint32_t arg_span[3];  // each argument is drawn below its span
};

// Typical messages of a handset's software, at every level.
constexpr msg_template msg_table[] = {
    {0, "paging.c", 412, "Slot %d wake, sci %d", {2048, 8, 0}},
    {0, "search.c", 1203, "Pilot %x ecio %d", {512, 64, 0}},
    {0, "rxframe.c", 377, "Frame %ld rate %d", {100000, 5, 0}},
    {0, "vocoder.c", 90, "Voc pkt %u len %d", {65536, 23, 0}},
    {1, "callsm.c", 211, "State %d -> %d ev %u", {14, 14, 1000}},
    {1, "txpower.c", 58, "Tx adj %d pwr %d", {64, 30, 0}},
    {1, "regist.c", 640, "Reg zone %x sid %u", {4096, 32768, 0}},
    {2, "handoff.c", 95, "Handoff to pn %x", {512, 0, 0}},
    {2, "acquire.c", 31, "Acq chan %u try %d", {1024, 10, 0}},
    {2, "access.c", 733, "Probe %d seq %d pwr %d", {6, 16, 20}},
    {3, "nvstore.c", 1502, "NV write fail item %d", {208, 0, 0}},
    {3, "diagsrv.c", 260, "Bad pkt code %x len %d", {256, 300, 0}},
    {3, "search.c", 1610, "Lost pilot %x at %lx", {512, 0xFFFFFFFF, 0}},
    {4, "callsm.c", 999, "Fatal state %d %c", {20, 26, 0}},
};
constexpr size_t msg_count = sizeof msg_table / sizeof msg_table[0];

// Level weights: mostly low and medium, few errors, rare fatal ones.
constexpr uint32_t level_weight[5] = {45, 30, 15, 8, 2};

}  // namespace

void sim_msgs::raise(const sim_msg& m) {
  ++total_;
  // The oldest message gives way to the newest, so the size stays at 64 or less; total_ counts the
  // dropped ones too.
  if (q_.size() >= capacity) {
    q_.pop_front();
    ++dropped_;
  }
  q_.push_back(m);
}

void sim_msgs::raise_random(uint8_t level, uint64_t stamp) {
  if (level > 4) {
    // The weights sum to 100, so the loop always finds a level: r = 80 passes 45 and 75 and stops
    // at 90, level 2.
    uint32_t r = rng_.below(100), acc = 0;
    level = 0;
    for (uint8_t l = 0; l < 5; ++l) {
      acc += level_weight[l];
      if (r < acc) {
        level = l;
        break;
      }
    }
  }
  size_t pick = rng_.below(msg_count);
  // Steps on from a random row, wrapping round, to the first row of the wanted level.
  for (size_t k = 0; k < msg_count && msg_table[pick].level != level; ++k)
    pick = (pick + 1) % msg_count;
  const msg_template& t = msg_table[pick];
  sim_msg m;
  m.level = level;
  m.file = t.file;
  m.line = t.line;
  m.format = t.format;
  for (int a = 0; a < 3; ++a)
    m.args[a] = t.arg_span[a] ? static_cast<uint32_t>(rng_.next() % t.arg_span[a]) : 0;
  // A format ending in %c needs a letter: a draw of 4 from span 26 becomes 'E'.
  if (t.format[std::string(t.format).size() - 1] == 'c') m.args[1] = 'A' + m.args[1];
  m.time = stamp;
  raise(m);
}

void sim_msgs::raise_clear(uint64_t stamp) {
  sim_msg m;
  m.level = 2;
  m.file = "diagsrv.c";
  m.line = 100;
  m.format = "Clear screen";
  m.args[0] = 0xFFFFFF0F;
  m.args[1] = 0xFFFFFF1F;
  m.args[2] = 0xFFFFFF2F;
  m.time = stamp;
  raise(m);
}

void sim_msgs::burst(int n, uint8_t level, uint64_t stamp) {
  for (int i = 0; i < n; ++i) raise_random(level, stamp);
}

void sim_msgs::advance(double t, uint64_t stamp) {
  // A clock that steps back earns nothing, rather than negative credit.
  if (t < last_t_) last_t_ = t;
  credit_ += (t - last_t_) * rate_;
  last_t_ = t;
  while (credit_ >= 1.0) {
    // The fraction stays for the next call: at rate 1, 2.5 s raises two messages and keeps 0.5.
    credit_ -= 1.0;
    // Every 200th message clears the console's message list.
    if (++since_clear_ == 200) {
      since_clear_ = 0;
      raise_clear(stamp);
    } else {
      raise_random(255, stamp);
    }
  }
}

bool sim_msgs::take(uint8_t min_level, sim_msg& out, uint16_t& waiting) {
  while (!q_.empty() && q_.front().level < min_level) q_.pop_front();
  if (q_.empty()) {
    waiting = 0;
    return false;
  }
  size_t n = 0;
  for (const auto& m : q_) n += m.level >= min_level;
  waiting = static_cast<uint16_t>(n);
  out = q_.front();
  q_.pop_front();
  return true;
}

}  // namespace kvsim

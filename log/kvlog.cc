#include "log/kvlog.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analyzer/kv_cell.h"
#include "log/kvlog_cmd.h"
#include "nv/kv_misc.h"
#include "screen/kv_stat.h"

namespace {

constexpr const char* kHelp =
    "usage: kvlog [-o FILE] COMMAND [OPTIONS] FILE...\n"
    "Reads the log files kv writes: a status snapshot, then the log packets.\n"
    "\n"
    "Commands:\n"
    "  summary FILE...     identity, time span, packets and bytes per kind, positions and\n"
    "                      distance, damage\n"
    "  list FILE           one line per packet: offset, handset time, code, length, kind\n"
    "                      and a decode of the kinds kv knows\n"
    "  export FILE         one row per packet with the decoded fields (--format csv|jsonl)\n"
    "  track FILE          the positions as a track for map programs (--format gpx|kml)\n"
    "  check FILE...       exit status 0 when sound; else where it is damaged, status 1\n"
    "\n"
    "Options:\n"
    "  -o FILE             write to FILE instead of standard output\n"
    "  --format F          export: csv or jsonl; track: gpx or kml\n"
    "  --kind K            only kind K: a bit number 0-31, a code such as 0x100F,\n"
    "                      'snapshot', or a word of the kind names such as 'searcher';\n"
    "                      may be repeated or given as a comma-separated list\n"
    "  --from TIME         only packets of handset time TIME or later\n"
    "  --to TIME           only packets of handset time TIME or earlier; TIME is\n"
    "                      YYYY-MM-DD[THH:MM[:SS[.fff]]] (a blank may replace the T) and\n"
    "                      covers the whole day, minute or second it names; position\n"
    "                      records count at the time of the handset packet before them\n"
    "  --hex               list: dump every packet in hexadecimal too\n"
    "  --cells FILE        cell names by PN (default: kv_cell.nam here, when present)\n"
    "  -h, --help          this text\n"
    "\n"
    "A FILE of - is standard input. Exit status: 0 sound, 1 damaged or unreadable,\n"
    "2 wrong command line. Reading stops at the first damage, after what was whole.\n";

void say(byte_sink& err, const std::string& s) {
  std::string line = "kvlog: " + s + "\n";
  err.write(line.data(), line.size());
}

bool contains_word(std::string_view name, std::string_view word) {
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  if (word.empty() || word.size() > name.size()) return false;
  for (size_t i = 0; i + word.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(name[i + k]) == lower(word[k])) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// One --kind value; false when nothing matches.
bool add_kinds(kvlog_options& opt, std::string_view list) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string k(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    bool any = false;
    char* end = nullptr;
    long v = std::strtol(k.c_str(), &end, 0);
    if (!k.empty() && end && *end == '\0') {
      if (v >= 0 && v < kLogCodeBits) {
        opt.kinds[v] = any = true;
      } else if (v >= kLogCodeBase && v <= kLogCodeLast) {
        opt.kinds[v - kLogCodeBase] = any = true;
      } else if (v == kStatLogCode) {
        opt.kinds[kLogCodeBits] = any = true;
      }
    } else if (contains_word("Status snapshot", k)) {
      opt.kinds[kLogCodeBits] = any = true;
    } else {
      for (int b = 0; b < kLogKinds; ++b) {
        if (contains_word(kLogKindNames[b], k)) opt.kinds[b] = any = true;
      }
      if (contains_word("position", k)) opt.kinds[kLogBitEtak] = opt.kinds[kLogBitGps] = any = true;
    }
    if (!any) return false;
  }
  opt.kinds_given = true;
  return true;
}

// The last handset time stamp a --to time covers.
uint64_t time_end(const std::string& text, uint64_t stamp) {
  const size_t len = text.size();
  uint64_t span = len <= 10   ? 86400 * kStampUnitsPerSec
                  : len <= 16 ? 60 * kStampUnitsPerSec
                  : len <= 19 ? kStampUnitsPerSec
                  : len == 21 ? kStampUnitsPerSec / 10
                  : len == 22 ? kStampUnitsPerSec / 100
                              : kStampUnitsPerSec / 1000;
  return stamp + span - 1;
}

std::string time_or_dash(uint64_t stamp) {
  if (stamp == 0) return "-";
  char t[kLogTimeChars + 1];
  log_time_text(stamp, ' ', t);
  return t;
}

std::string printable(const char* s) {
  std::string r(s);
  for (char& c : r) c = kvlog_printable(c);
  return r;
}

// summary ------------------------------------------------------------------

struct kind_count {
  uint64_t packets = 0, bytes = 0;
};

// What a summary gathers from a run of packets in file order.
struct summary_acc {
  // By the code's low 6 bits: the kinds at 0..31, the snapshot (0x1FFE) at 62.
  kind_count by_code[64] = {};
  uint64_t first = 0, last = 0, positions = 0;
  double metres = 0, first_lat = 0, first_lon = 0, prev_lat = 0, prev_lon = 0;
  bool have_snap = false;
  log_snapshot snap{};
  // Each step's distance in order, when kept (a part of a file summed by
  // another thread, so that the sum's order is the whole walk's).
  std::vector<double>* steps = nullptr;

  // The kinds decoded here, by the code's low 6 bits; all others are only
  // counted, and a test of one bit per packet keeps that cheap.
  static constexpr uint64_t kDecoded =
      uint64_t{1} << kLogBitGps | uint64_t{1} << kLogBitEtak | uint64_t{1} << (kStatLogCode & 63);

  void add(const log_packet& p) {
    kind_count& c = by_code[p.code & 63];
    ++c.packets;
    c.bytes += p.length;
    if (p.stamp != 0) {
      if (first == 0) first = p.stamp;
      last = p.stamp;
    }
    if (kDecoded >> (p.code & 63) & 1) decode(p);
  }
  // A position or a snapshot.
  [[gnu::noinline]] void decode(const log_packet& p) {
    const int bit = p.bit();
    if (bit == kLogBitGps || bit == kLogBitEtak) {
      log_position pos;
      if (log_position_read(p.view(), pos)) {
        if (positions > 0) {
          const double d = log_distance_m(prev_lat, prev_lon, pos.lat, pos.lon);
          if (steps) {
            steps->push_back(d);
          } else {
            metres += d;
          }
        } else {
          first_lat = pos.lat;
          first_lon = pos.lon;
        }
        prev_lat = pos.lat;
        prev_lon = pos.lon;
        ++positions;
      }
    } else if (bit < 0 && !have_snap) {
      have_snap = log_snapshot_read(p.view(), snap);
    }
  }
  // The next part of the file, gathered with steps kept.
  void join(const summary_acc& next) {
    for (int i = 0; i < 64; ++i) {
      by_code[i].packets += next.by_code[i].packets;
      by_code[i].bytes += next.by_code[i].bytes;
    }
    if (first == 0) first = next.first;
    if (next.last != 0) last = next.last;
    if (next.positions > 0) {
      if (positions > 0)
        metres += log_distance_m(prev_lat, prev_lon, next.first_lat, next.first_lon);
      for (double d : *next.steps) metres += d;
      prev_lat = next.prev_lat;
      prev_lon = next.prev_lon;
      positions += next.positions;
    }
    if (!have_snap && next.have_snap) {
      have_snap = true;
      snap = next.snap;
    }
  }
};

// A summary of a file that can be read at any offset, by several threads:
// the file is cut into regions; each thread finds a likely packet start near
// its region's start and walks the packets that begin in the region. The
// regions are joined in order, and one whose walk did not begin where the
// previous one ended (a false start) is walked again from there. Anything
// else (damage, a read error, a file that changed size) gives up, and the
// caller reads the whole file the ordinary way, so that the output and the
// damage reported are always those of one walk from the start.
class summary_regions {
 public:
  summary_regions(byte_source& src, uint64_t size, uint64_t region, unsigned workers)
      : src_(src), size_(size), region_(region), workers_(workers) {}

  bool run(summary_acc& total) {
    const uint64_t regions = (size_ + region_ - 1) / region_;
    const unsigned workers = static_cast<unsigned>(std::min<uint64_t>(workers_, regions));
    // Region k is walked into slot k % slots; a worker waits for its slot
    // to be joined before it reuses it, so memory stays bounded.
    const uint64_t slots = 2 * uint64_t{workers};
    std::vector<part> parts(slots);
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint64_t> ready(slots, UINT64_MAX);  // the region each slot holds
    uint64_t joined = 0;                             // regions joined so far
    bool stop = false;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        for (uint64_t k = w; k < regions; k += workers) {
          {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return stop || k < joined + slots; });
            if (stop) return;
          }
          part& p = parts[k % slots];
          start(p, k, regions);
          {
            std::lock_guard lock(m);
            ready[k % slots] = k;
          }
          cv.notify_all();
        }
      });
    }
    uint64_t boundary = 0;
    bool sound = true;
    for (uint64_t k = 0; k < regions && sound; ++k) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready[k % slots] == k; });
      }
      part& p = parts[k % slots];
      if (!p.found || p.entry != boundary) walk_from(p, boundary, k, regions);
      sound = p.sound;
      if (sound) {
        total.join(p.acc);
        boundary = p.end;
      }
      {
        std::lock_guard lock(m);
        ++joined;
        stop = !sound;
      }
      cv.notify_all();
    }
    {
      std::lock_guard lock(m);
      stop = true;
    }
    cv.notify_all();
    for (std::thread& t : threads) t.join();
    return sound && boundary == size_;
  }

 private:
  struct part {
    summary_acc acc;
    std::vector<double> steps;
    std::unique_ptr<uint8_t[]> buf;
    bool found = false, sound = false;
    uint64_t entry = 0, end = 0;
  };

  static constexpr size_t kBuf = 256 * 1024;
  // Packets in a row, checked header by header, that make a likely start.
  static constexpr int kChain = 16;

  static bool header_ok(const uint8_t* p) {
    const uint16_t length = static_cast<uint16_t>(p[0] | p[1] << 8);
    const uint16_t code = static_cast<uint16_t>(p[2] | p[3] << 8);
    return length >= kLogHeaderBytes && log_code_valid(code);
  }

  // Finds a likely packet start in region k and walks from there; the
  // first region starts at 0.
  void start(part& p, uint64_t k, uint64_t regions) {
    p.found = false;
    if (!p.buf) p.buf = std::make_unique_for_overwrite<uint8_t[]>(kBuf);
    const uint64_t start = k * region_;
    if (k == 0) {
      p.found = true;
      p.entry = 0;
      walk_from(p, 0, k, regions);
      return;
    }
    const long got = src_.read_at(start, p.buf.get(), kBuf);
    if (got <= 0) return;
    const uint8_t* d = p.buf.get();
    const size_t have = static_cast<size_t>(got);
    for (size_t at = 0; at + kLogHeaderBytes <= have && at < kLogMaxPacketBytes; ++at) {
      size_t q = at;
      int chain = 0;
      while (chain < kChain && q + kLogHeaderBytes <= have && header_ok(d + q)) {
        q += static_cast<uint16_t>(d[q] | d[q + 1] << 8);
        ++chain;
      }
      if (chain == kChain) {
        p.found = true;
        p.entry = start + at;
        break;
      }
    }
    if (p.found) walk_from(p, p.entry, k, regions, have);
  }

  // Walks the packets that begin from `from` up to the end of region k (the
  // last region: to the end of the file). held: bytes of the region from
  // its start on that p.buf already holds (from lies among them).
  void walk_from(part& p, uint64_t from, uint64_t k, uint64_t regions, size_t held = 0) {
    p.acc = summary_acc{};
    p.steps.clear();
    p.acc.steps = &p.steps;
    p.sound = false;
    const uint64_t limit = k + 1 == regions ? size_ : (k + 1) * region_;
    walk_read(p, held ? k * region_ : from, from, held, limit);
  }

  // Through a buffer read at offsets, the straddling packet carried over;
  // the buffer already holds held bytes from the file offset base on.
  void walk_read(part& p, uint64_t base, uint64_t from, size_t held, uint64_t limit) {
    if (!p.buf) p.buf = std::make_unique_for_overwrite<uint8_t[]>(kBuf);
    uint8_t* const buf = p.buf.get();
    size_t pos = static_cast<size_t>(from - base), end = held;  // buf[0] is at base
    for (;;) {
      bool bad = false;
      pos = walk_span(p.acc, buf, end, pos,
                      static_cast<size_t>(std::min<uint64_t>(limit - base, end)), base, bad);
      if (bad) return;
      if (base + pos >= limit) break;
      std::memmove(buf, buf + pos, end - pos);
      base += pos;
      end -= pos;
      pos = 0;
      const long got = src_.read_at(base + end, buf + end, kBuf - end);
      if (got <= 0) return;  // a read error, or the file ends inside a packet
      end += static_cast<size_t>(got);
    }
    p.end = base + pos;
    p.sound = true;
  }

  // Walks the whole packets in d[0, n) (file offset base) from at on that
  // begin before stop. Returns where it stopped: at stop, at a packet that
  // is not wholly in d, or at damage (bad set).
  static size_t walk_span(summary_acc& acc, const uint8_t* d, size_t n, size_t at, size_t stop,
                          uint64_t base, bool& bad) {
    tally t;
    t.first = acc.first;
    t.last = acc.last;
    for (;;) {
      size_t decode_at = SIZE_MAX;
      at = count_run(t, d, n, at, stop, decode_at, bad);
      if (decode_at == SIZE_MAX) break;
      log_packet pk;
      const LeView v(d + decode_at, n - decode_at);
      pk.offset = base + decode_at;
      pk.length = *v.u16(0);
      pk.code = *v.u16(2);
      pk.stamp = *v.u64(4);
      pk.data = v.data();
      acc.decode(pk);
    }
    for (int c = 0; c < 64; ++c) {
      for (const auto& lane_counts : t.counts) {
        acc.by_code[c].packets += lane_counts[c] >> 32;
        acc.by_code[c].bytes += lane_counts[c] & 0xFFFFFFFF;
      }
    }
    acc.first = t.first;
    acc.last = t.last;
    return at;
  }

  // Packets and bytes by kind, and the first and last time stamps, of the
  // packets of one walk_span() call. A kind's packets and bytes share one
  // word (packets from bit 32 on: a call covers far fewer than 2^32 bytes),
  // and there are four tables, taken in turn, as runs of one kind would
  // otherwise wait on their counter's last store.
  struct tally {
    uint64_t counts[4][64] = {};
    uint64_t first = 0, last = 0;
    unsigned lane = 0;
  };
  static_assert(kBuf < uint64_t{1} << 32);

  // Counts the whole sound packets in d[0, n) from at on that begin before
  // stop, up to and including the first one of a kind to decode (decode_at
  // then says where it begins). Returns where it stopped: past that packet,
  // at stop, at a packet that is not wholly in d, or at damage (bad set).
  // It calls nothing, so that all it keeps stays in registers.
  [[gnu::noinline]] static size_t count_run(tally& t, const uint8_t* d, size_t n, size_t at,
                                            size_t stop, size_t& decode_at, bool& bad) {
    uint64_t first = t.first, last = t.last;
    unsigned lane = t.lane;
    uint64_t(*const counts)[64] = t.counts;
    while (at < stop) {
      const LeView v(d + at, n - at);
      if (!v.has(0, kLogHeaderBytes)) break;
      // Each field a scalar load of its own: the next packet's address
      // waits on this length, so it must not go through a vector register.
      const uint16_t length = *v.u16(0), code = *v.u16(2);
      const uint64_t stamp = *v.u64(4);
      if (!v.has(0, length)) break;
      if (length < kLogHeaderBytes || !log_code_valid(code)) {
        bad = true;
        break;
      }
      const unsigned c = code & 63;
      counts[lane][c] += uint64_t{1} << 32 | length;
      lane = (lane + 1) & 3;
      first = first ? first : stamp;
      last = stamp ? stamp : last;
      if (summary_acc::kDecoded >> c & 1) {
        decode_at = at;
        at += length;
        break;
      }
      at += length;
    }
    t.first = first;
    t.last = last;
    t.lane = lane;
    return at;
  }

  byte_source& src_;
  const uint64_t size_, region_;
  const unsigned workers_;
};

int summary_one(const kvlog_options& opt, kvlog_walk& walk, byte_source& src,
                const std::string& name, kvlog_out& out) {
  summary_acc acc;
  uint64_t size = 0;
  const bool filtered = opt.kinds_given || opt.has_from || opt.has_to;
  bool done = false;
  if (!filtered && opt.summary_workers > 1 && src.sized(size) && size >= 2 * opt.summary_region) {
    done = summary_regions(src, size, opt.summary_region, opt.summary_workers).run(acc);
    if (!done) acc = summary_acc{};
  }
  if (!done) walk.each([&](const log_packet& p) { acc.add(p); });
  const auto& by_code = acc.by_code;
  const uint64_t first = acc.first, last = acc.last, positions = acc.positions;
  const double metres = acc.metres;
  const bool have_snap = acc.have_snap;
  const log_snapshot& snap = acc.snap;
  uint64_t packets = 0, bytes = 0;
  out.str(name).ch('\n');
  auto row = [&](const char* label) -> kvlog_out& {
    out.str("  ").str(label);
    for (size_t i = std::strlen(label); i < 15; ++i) out.ch(' ');
    return out;
  };
  if (have_snap) {
    char num[15];
    row("ESN").str("0x").hex(snap.esn, 8).ch('\n');
    row("Analog #").str(min_to_str(snap.min1[0], snap.min2[0], num) ? num : "Unused").ch('\n');
    row("Digital #").str(min_to_str(snap.min1[1], snap.min2[1], num) ? num : "Unused").ch('\n');
    row("Model").unum(snap.model).ch(' ').str(log_model_name(snap.model)).ch('\n');
    char sw[6];
    log_software_text(snap.firmware, sw);
    row("Software").str(sw);
    if (*snap.sw_dir) out.str(", directory ").str(printable(snap.sw_dir));
    if (*snap.compile_date) {
      out.str(", compiled ").str(printable(snap.compile_date)).ch(' ');
      out.str(printable(snap.compile_time).substr(0, 5));
    }
    if (*snap.release_date) {
      out.str(", released ").str(printable(snap.release_date)).ch(' ');
      out.str(printable(snap.release_time).substr(0, 5));
    }
    out.ch('\n');
    row("Mode").str(log_rf_mode_name(snap.rf_mode));
    if (*log_rf_mode_name(snap.rf_mode) == '\0') out.unum(snap.rf_mode);
    out.ch('\n');
    row("SID, NID").num(snap.sid).str(", 0x").hex(snap.nid, 4).ch('\n');
    row("Channel").num(snap.channel).ch('\n');
    row("Pilot PN").unum(snap.pilot_pn);
    if (opt.cells) out.str(" (").text(kv_cell_lookup(snap.pilot_pn).name).ch(')');
    out.ch('\n');
    row("Log mask").str("0x").hex(snap.log_mask, 8).ch('\n');
  } else {
    row("Snapshot").str("none\n");
  }
  kind_count counts[kLogCodeBits + 1];
  for (int b = 0; b <= kLogCodeBits; ++b) {
    const int at = b == kLogCodeBits ? kStatLogCode & 63 : b;
    counts[b] = by_code[at];
    packets += counts[b].packets;
    bytes += counts[b].bytes;
  }
  row("First packet").str(time_or_dash(first)).ch('\n');
  row("Last packet").str(time_or_dash(last)).ch('\n');
  row("Span").fixed(static_cast<double>(last - first) / kStampUnitsPerSec, 3).str(" s\n");
  row("Packets").unum(packets).str(", ").unum(bytes).str(" bytes\n");
  out.str("    code        packets         bytes  kind\n");
  auto kind_row = [&](uint16_t code, const kind_count& c, std::string_view name_of) {
    char line[64];
    std::snprintf(line, sizeof line, "    0x%04X %12llu  %12llu  ", code,
                  static_cast<unsigned long long>(c.packets),
                  static_cast<unsigned long long>(c.bytes));
    out.str(line).str(name_of).ch('\n');
  };
  if (counts[kLogCodeBits].packets) kind_row(kStatLogCode, counts[kLogCodeBits], "Status snapshot");
  for (int b = 0; b < kLogCodeBits; ++b) {
    if (!counts[b].packets) continue;
    log_packet k;
    k.code = static_cast<uint16_t>(kLogCodeBase + b);
    kind_row(k.code, counts[b], kvlog_kind_name(k));
  }
  row("Positions").unum(positions).str(", ").fixed(metres / 1000, 3).str(" km\n");
  const std::string damage = log_damage_text(walk.reader().damage());
  row("Damage").str(damage.empty() ? "none" : damage).ch('\n');
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}

// list ---------------------------------------------------------------------

void list_decode(const log_packet& p, const kvlog_decoded& d, const kvlog_options& opt,
                 kvlog_out& out) {
  switch (d.what) {
    case kvlog_decoded::kind::snapshot: {
      const log_snapshot& s = d.snap;
      out.str("ESN 0x").hex(s.esn, 8);
      std::string num = kvlog_number(s);
      if (!num.empty()) out.str(", ").str(num);
      out.str(", ").str(log_rf_mode_name(s.rf_mode)).str(", SID ").num(s.sid);
      out.str(", NID 0x").hex(s.nid, 4).str(", channel ").num(s.channel);
      out.str(", pilot ").unum(s.pilot_pn);
      break;
    }
    case kvlog_decoded::kind::searcher: {
      const srch_rec_type& r = d.srch;
      out.str("pn ").unum(r.pilot & kSrchPilotPnMask);
      const std::string_view set = kvlog_set_name(r.pilot);
      if (!set.empty()) out.ch(' ').str(set);
      out.str(", window end ").unum(r.win_end).str(", gain ").unum(srch_rec_gain(r));
      out.str(", integration ").unum(r.integ_len).str(", non-coherent ").unum(r.noncoh_count);
      out.str(", ").unum(r.count).str(" energies, peak ").unum(srch_rec_peak(r)).str(", ");
      out.num(d.energy_db).str(" dB");
      if (opt.cells) out.str(", ").text(kv_cell_lookup(r.pilot & kSrchPilotPnMask).name);
      break;
    }
    case kvlog_decoded::kind::finger:
      for (int f = 0; f < kFingCount; ++f) {
        if (f) out.str("; ");
        out.unum(f + 1).str(": ");
        if (d.fing.energy[f] == 0) {
          out.str("idle");
        } else {
          out.str("pn ").unum(d.fing.pn[f]).str(" position ").unum(d.fing.pos[f]);
          out.str(" energy ").unum(d.fing.energy[f]);
        }
      }
      break;
    case kvlog_decoded::kind::position: {
      const log_position& q = d.pos;
      out.str(q.gps ? "GPS " : "Etak ").fixed(q.lat, q.gps ? 5 : 6).ch(' ');
      out.fixed(q.lon, q.gps ? 5 : 6).str(", ").fixed(q.speed_kmh, 1).str(" km/h");
      if (q.heading >= 0) out.str(", heading ").num(q.heading);
      if (q.time_of_day >= 0) out.str(", time of day ").num(q.time_of_day);
      break;
    }
    case kvlog_decoded::kind::other: {
      const size_t n = p.length - kLogHeaderBytes;
      out.hex_bytes(p.data + kLogHeaderBytes, std::min<size_t>(n, 16));
      if (n > 16) out.str(" ...");
      break;
    }
  }
}

int list_file(const kvlog_options& opt, kvlog_walk& walk, kvlog_out& out) {
  log_packet p;
  kvlog_decoded d;
  char line[80];
  while (walk.next(p)) {
    kvlog_decode(p, d);
    char t[kLogTimeChars + 1] = "-";
    if (p.stamp) log_time_text(p.stamp, ' ', t);
    std::snprintf(line, sizeof line, "%10llu  %-23s  0x%04X %5u  ",
                  static_cast<unsigned long long>(p.offset), t, p.code, p.length);
    out.str(line).str(kvlog_kind_name(p)).str(": ");
    list_decode(p, d, opt, out);
    out.ch('\n');
    if (opt.hex) {
      for (size_t i = 0; i < p.length; i += 16) {
        out.str("    ").hex(static_cast<uint32_t>(i), 4).str("  ");
        out.hex_bytes(p.data + i, std::min<size_t>(16, p.length - i)).ch('\n');
      }
    }
  }
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}

// check --------------------------------------------------------------------

int check_file(kvlog_walk& walk, const std::string& name, kvlog_out& out) {
  uint64_t packets = 0;
  walk.each([&](const log_packet&) { ++packets; });
  const log_file_reader& r = walk.reader();
  if (!r.damaged()) {
    out.str(name).str(": sound, ").unum(packets).str(" packets, ").unum(r.offset());
    out.str(" bytes\n");
    return kKvlogOk;
  }
  out.str(name).str(": ").str(log_damage_text(r.damage())).str(" (after ").unum(packets);
  out.str(" whole packets)\n");
  return kKvlogDamaged;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view kvlog_kind_name(const log_packet& p) {
  static const std::string beyond[kLogCodeBits] = {
      "Kind 0",  "Kind 1",  "Kind 2",  "Kind 3",  "Kind 4",  "Kind 5",  "Kind 6",  "Kind 7",
      "Kind 8",  "Kind 9",  "Kind 10", "Kind 11", "Kind 12", "Kind 13", "Kind 14", "Kind 15",
      "Kind 16", "Kind 17", "Kind 18", "Kind 19", "Kind 20", "Kind 21", "Kind 22", "Kind 23",
      "Kind 24", "Kind 25", "Kind 26", "Kind 27", "Kind 28", "Kind 29", "Kind 30", "Kind 31"};
  const int bit = p.bit();
  if (bit < 0) return "Status snapshot";
  if (bit < kLogKinds) return kLogKindNames[bit];
  return beyond[bit & 31];
}

std::string_view kvlog_set_name(uint16_t w) {
  if (w & kSrchPilotActive) return "active";
  if (w & kSrchPilotCandidate) return "candidate";
  if (w & kSrchPilotNeighbour) return "neighbour";
  if (w & kSrchPilotRemaining) return "remaining";
  return "";
}

std::string kvlog_number(const log_snapshot& s) {
  char num[15];
  if (s.min1[1] != 0 && min_to_str(s.min1[1], s.min2[1], num)) return num;
  if (min_to_str(s.min1[0], s.min2[0], num)) return num;
  return {};
}

void kvlog_decode(const log_packet& p, kvlog_decoded& d) {
  d.what = kvlog_decoded::kind::other;
  const int bit = p.bit();
  if (bit == kLogBitSearcher) {
    if (srch_rec_read(p.data, p.length, d.srch)) {
      d.what = kvlog_decoded::kind::searcher;
      d.energy_db = static_cast<int16_t>(-srch_pwr(d.srch));
    }
  } else if (bit == kLogBitFinger) {
    if (fing_rec_read(p.data, p.length, d.fing)) d.what = kvlog_decoded::kind::finger;
  } else if (bit == kLogBitGps || bit == kLogBitEtak) {
    if (log_position_read(p.view(), d.pos)) d.what = kvlog_decoded::kind::position;
  } else if (bit < 0) {
    if (log_snapshot_read(p.view(), d.snap)) d.what = kvlog_decoded::kind::snapshot;
  }
}

bool kvlog_walk::wanted(const log_packet& p) const {
  if (opt_.kinds_given) {
    const int bit = p.bit();
    if (!opt_.kinds[bit < 0 ? kLogCodeBits : bit]) return false;
  }
  if (opt_.has_from && when_ < opt_.from) return false;
  if (opt_.has_to && when_ > opt_.to) return false;
  return true;
}

bool kvlog_walk::finish() {
  if (!reader_.damaged()) return true;
  say(err_, name_ + ": " + log_damage_text(reader_.damage()));
  return false;
}

int kvlog_main(int argc, const char* const* argv, kvlog_env& env) {
  std::unique_ptr<byte_sink> own_err;
  if (!env.err) {
    own_err = open_error_sink();
    env.err = own_err.get();
  }
  byte_sink& err = *env.err;
  kvlog_options opt;
  opt.summary_region = std::max<uint64_t>(env.summary_region, 1);
  opt.summary_workers = env.summary_workers ? env.summary_workers : kvlog_workers();
  std::string out_path = "-", cells_path;
  bool cells_given = false;
  auto usage = [&](const std::string& why) {
    say(err, why + " (kvlog --help lists the commands)");
    return kKvlogUsage;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      std::string e;
      auto sink = env.open_out("-", e);
      if (sink) sink->write(kHelp, std::strlen(kHelp));
      return kKvlogOk;
    } else if (a == "-o") {
      if (!value(out_path)) return usage("-o needs a file");
    } else if (a == "--format") {
      if (!value(opt.format)) return usage("--format needs a value");
    } else if (a == "--kind") {
      if (!value(v)) return usage("--kind needs a value");
      if (!add_kinds(opt, v)) return usage("no kind matches '" + v + "'");
    } else if (a == "--from" || a == "--to") {
      uint64_t stamp;
      if (!value(v) || !log_time_parse(v.c_str(), stamp)) {
        return usage(a + " needs a time YYYY-MM-DD[THH:MM[:SS[.fff]]]");
      }
      if (a == "--from") {
        opt.has_from = true;
        opt.from = stamp;
      } else {
        opt.has_to = true;
        opt.to = time_end(v, stamp);
      }
    } else if (a == "--hex") {
      opt.hex = true;
    } else if (a == "--cells") {
      if (!value(cells_path)) return usage("--cells needs a file");
      cells_given = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (opt.command.empty()) {
      opt.command = a;
    } else {
      opt.files.push_back(a);
    }
  }
  const std::string& cmd = opt.command;
  if (cmd.empty()) return usage("no command");
  if (cmd != "summary" && cmd != "list" && cmd != "export" && cmd != "track" && cmd != "check") {
    return usage("unknown command " + cmd);
  }
  if (opt.files.empty()) return usage(cmd + " needs a file");
  if ((cmd == "list" || cmd == "export" || cmd == "track") && opt.files.size() > 1) {
    return usage(cmd + " takes one file");
  }
  if (cmd == "export" && opt.format != "csv" && opt.format != "jsonl") {
    return usage("export needs --format csv or --format jsonl");
  }
  if (cmd == "track" && opt.format != "gpx" && opt.format != "kml") {
    return usage("track needs --format gpx or --format kml");
  }
  if (!opt.format.empty() && cmd != "export" && cmd != "track") {
    return usage("--format is for export and track");
  }
  if (opt.hex && cmd != "list") return usage("--hex is for list");
  if (cmd == "track" && opt.kinds_given) return usage("track takes the positions: no --kind");
  if (cmd == "check" && (opt.kinds_given || opt.has_from || opt.has_to)) {
    return usage("check reads the whole file: no --kind, --from or --to");
  }

  // Cell names: the file named, or the default one when it is there.
  struct stat st;
  if (!cells_given && !env.default_cells.empty() && stat(env.default_cells.c_str(), &st) == 0) {
    cells_path = env.default_cells;
    cells_given = true;
  }
  if (cells_given) {
    std::FILE* f = std::fopen(cells_path.c_str(), "r");
    if (!f) {
      say(err, cells_path + ": " + std::strerror(errno));
      return kKvlogUsage;
    }
    std::fclose(f);
    kv_cell_load(cells_path.c_str());
    opt.cells = true;
  }

  // -o naming an input would empty that log before it is read.
  struct stat out_st;
  if (out_path != "-" && stat(out_path.c_str(), &out_st) == 0) {
    for (const std::string& name : opt.files) {
      struct stat in_st;
      if (name != "-" && stat(name.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
          in_st.st_ino == out_st.st_ino) {
        return usage("-o " + out_path + " is also an input");
      }
    }
  }
  std::string e;
  auto sink = env.open_out(out_path, e);
  if (!sink) {
    say(err, out_path + ": " + e);
    return kKvlogDamaged;
  }
  int status = kKvlogOk;
  {
    kvlog_out out(*sink);
    for (const std::string& name : opt.files) {
      auto src = env.open_in(name, e);
      if (!src) {
        say(err, name + ": " + e);
        status = std::max(status, kKvlogDamaged);
        continue;
      }
      kvlog_walk walk(opt, *src, name, err);
      int r = kKvlogOk;
      if (cmd == "summary") {
        if (&name != &opt.files.front()) out.ch('\n');
        r = summary_one(opt, walk, *src, name, out);
      } else if (cmd == "list") {
        r = list_file(opt, walk, out);
      } else if (cmd == "export") {
        r = kvlog_export(opt, walk, out);
      } else if (cmd == "track") {
        r = kvlog_track(opt, walk, name, out);
      } else {
        r = check_file(walk, name, out);
      }
      status = std::max(status, r);
    }
    if (!out.flush()) {
      say(err, out_path + ": " + sink->error());
      status = std::max(status, kKvlogDamaged);
    }
  }
  return status;
}

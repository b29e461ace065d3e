// kvlog export: one CSV row or one JSON object per packet.
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_log2.h"
#include "log/kvlog_cmd.h"

namespace {

// The columns, in order; docs/kvlog.md says what each holds.
constexpr const char* kCsvHeader =
    "offset,time,stamp,code,kind,length,"
    "pn,set,win_end,gain,integ_len,noncoh,energy_count,energies,energies_log,energy_db,cell,"
    "f1_pn,f1_pos,f1_energy,f2_pn,f2_pos,f2_energy,f3_pn,f3_pos,f3_energy,"
    "lat,lon,speed_kmh,heading,gps_time,gps_source,gps_age,"
    "esn,mode,sid,nid,channel,number,model,software,log_mask,"
    "data";

// Columns of each group after "length": searcher, finger, position, snapshot.
constexpr int kSrchCols = 11, kFingCols = 9, kPosCols = 7, kSnapCols = 9;

// The handset time of a packet as text, kept for the packets of one
// second: within it only the milliseconds change.
class time_cache {
 public:
  std::string_view text(uint64_t stamp) {
    if (stamp == 0) return {buf_, 0};
    const uint64_t secs = stamp / kStampUnitsPerSec;
    if (secs != secs_ || !valid_) {
      log_time_text(stamp, 'T', buf_);
      secs_ = secs;
      valid_ = true;
    } else {
      const unsigned ms =
          static_cast<unsigned>(stamp % kStampUnitsPerSec * 1000 / kStampUnitsPerSec);
      buf_[20] = static_cast<char>('0' + ms / 100);
      buf_[21] = static_cast<char>('0' + ms / 10 % 10);
      buf_[22] = static_cast<char>('0' + ms % 10);
    }
    return {buf_, kLogTimeChars};
  }

 private:
  uint64_t secs_ = 0;
  bool valid_ = false;
  char buf_[kLogTimeChars + 1];
};

void commas(kvlog_out& out, int n) { out.repeat(',', static_cast<size_t>(n)); }

// Every 16-bit value as decimal text, and its fast_log: the energy lists are
// most of an export's output, and a table lookup per value keeps them cheap.
struct number_texts {
  // Up to 5 digits from the low byte on, their count in the top byte.
  uint64_t dec[65536];
  uint16_t log_of[65536];
  number_texts() {
    for (uint32_t v = 0; v < 65536; ++v) {
      char s[8] = {};
      const auto n = static_cast<uint64_t>(std::to_chars(s, s + 7, v).ptr - s);
      uint64_t w = 0;
      std::memcpy(&w, s, 7);
      dec[v] = w | n << 56;
      log_of[v] = fast_log(static_cast<uint16_t>(v));
    }
  }
};
const number_texts& numbers() {
  static const auto* texts = new number_texts;  // built on first use, kept to the end
  return *texts;
}

// The energies (or their fast_log values) separated by sep.
template <bool kLogs>
void energy_list(kvlog_out& out, const srch_rec_type& r, char sep) {
  const number_texts& t = numbers();
  const LeView e(r.energies, 2 * size_t{r.count});
  // Each value as one table word: at most 6 bytes of text, but the
  // separator and all 8 bytes of the word are written.
  auto put = [&](char* p, uint16_t v) {
    if constexpr (kLogs) v = t.log_of[v];
    const uint64_t w = t.dec[v];
    std::memcpy(p, &w, 8);
    return p + (w >> 56);
  };
  if (!e.has(0, 2)) return;
  out.commit(put(out.reserve(8), *e.u16(0)));
  // The rest in runs that fit the output block, two values to a read: one
  // 32-bit read costs less than two 16-bit ones.
  for (size_t off = 2; e.has(off, 2);) {
    char* p = out.reserve(9 * 400 + 8);
    // The loop tests has() as u32() does, so that the compiler drops the
    // test inside and reads the two values at once.
    for (int k = 0; k < 200 && e.has(off, 4); ++k, off += 4) {
      const uint32_t two = *e.u32(off);
      *p = sep;
      p = put(p + 1, static_cast<uint16_t>(two));
      *p = sep;
      p = put(p + 1, static_cast<uint16_t>(two >> 16));
    }
    if (!e.has(off, 4) && e.has(off, 2)) {
      *p = sep;
      p = put(p + 1, *e.u16(off));
      off += 2;
    }
    out.commit(p);
  }
}

void energies(kvlog_out& out, const srch_rec_type& r, bool logs, char sep) {
  if (logs) {
    energy_list<true>(out, r, sep);
  } else {
    energy_list<false>(out, r, sep);
  }
}

// The kind names as CSV fields, quoted where they need it.
const std::string& csv_kind(const log_packet& p) {
  static const auto* names = [] {
    auto* v = new std::string[kLogCodeBits + 1];
    for (int b = 0; b <= kLogCodeBits; ++b) {
      log_packet k;
      k.code = b == kLogCodeBits ? kStatLogCode : static_cast<uint16_t>(kLogCodeBase + b);
      string_sink sink;
      {
        kvlog_out o(sink);
        o.csv(kvlog_kind_name(k));
      }
      v[b] = sink.text;
    }
    return v;
  }();
  const int bit = p.bit();
  return names[bit < 0 ? kLogCodeBits : bit];
}

void payload_hex(kvlog_out& out, const log_packet& p) {
  out.hex_bytes(p.data + kLogHeaderBytes, p.length - kLogHeaderBytes, 0);
}

// Every field after the first six is written with its leading comma; a
// group the packet does not fill is a run of empty fields.
void csv_row(const log_packet& p, const kvlog_decoded& d, const kvlog_options& opt,
             time_cache& times, kvlog_out& out) {
  out.unum(p.offset).ch(',').str(times.text(p.stamp)).ch(',').unum(p.stamp).ch(',');
  out.code(p.code).ch(',').str(csv_kind(p)).ch(',').unum(p.length);
  using kind = kvlog_decoded::kind;
  if (d.what == kind::searcher) {
    const srch_rec_type& r = d.srch;
    out.ch(',').unum(r.pilot & kSrchPilotPnMask).ch(',').str(kvlog_set_name(r.pilot));
    out.ch(',').unum(r.win_end).ch(',').unum(srch_rec_gain(r)).ch(',').unum(r.integ_len);
    out.ch(',').unum(r.noncoh_count).ch(',').unum(r.count).ch(',');
    energies(out, r, false, ' ');
    out.ch(',');
    energies(out, r, true, ' ');
    out.ch(',').num(d.energy_db).ch(',');
    if (opt.cells) out.csv(kv_cell_lookup(r.pilot & kSrchPilotPnMask).name);
  } else if (d.what == kind::snapshot) {
    out.ch(',').unum(d.snap.pilot_pn);
    commas(out, kSrchCols - 1);
  } else {
    commas(out, kSrchCols);
  }
  if (d.what == kind::finger) {
    for (int f = 0; f < kFingCount; ++f) {
      out.ch(',').unum(d.fing.pn[f]).ch(',').unum(d.fing.pos[f]).ch(',').unum(d.fing.energy[f]);
    }
  } else {
    commas(out, kFingCols);
  }
  if (d.what == kind::position) {
    const log_position& q = d.pos;
    out.ch(',').fixed(q.lat, 6).ch(',').fixed(q.lon, 6).ch(',').fixed(q.speed_kmh, 1).ch(',');
    if (q.heading >= 0) out.num(q.heading);
    out.ch(',');
    if (q.time_of_day >= 0) out.num(q.time_of_day);
    out.ch(',');
    if (q.gps) out.ch(kvlog_printable(q.source));
    out.ch(',');
    if (q.gps) out.ch(kvlog_printable(q.age));
  } else {
    commas(out, kPosCols);
  }
  if (d.what == kind::snapshot) {
    const log_snapshot& s = d.snap;
    char sw[6];
    log_software_text(s.firmware, sw);
    out.str(",0x").hex(s.esn, 8).ch(',').str(log_rf_mode_name(s.rf_mode)).ch(',').num(s.sid);
    out.str(",0x").hex(s.nid, 4).ch(',').num(s.channel).ch(',').csv(kvlog_number(s)).ch(',');
    out.csv(log_model_name(s.model)).ch(',').str(sw).str(",0x").hex(s.log_mask, 8);
  } else {
    commas(out, kSnapCols);
  }
  out.ch(',');
  if (d.what == kind::other) payload_hex(out, p);
  out.str("\r\n");
}

void json_row(const log_packet& p, const kvlog_decoded& d, const kvlog_options& opt,
              time_cache& times, kvlog_out& out) {
  out.str("{\"offset\":").unum(p.offset);
  if (p.stamp) out.str(",\"time\":\"").str(times.text(p.stamp)).ch('"');
  out.str(",\"stamp\":").unum(p.stamp).str(",\"code\":\"").code(p.code);
  out.str("\",\"kind\":").json(kvlog_kind_name(p)).str(",\"length\":").unum(p.length);
  switch (d.what) {
    case kvlog_decoded::kind::searcher: {
      const srch_rec_type& r = d.srch;
      out.str(",\"pn\":").unum(r.pilot & kSrchPilotPnMask);
      out.str(",\"set\":\"").str(kvlog_set_name(r.pilot)).ch('"');
      out.str(",\"win_end\":").unum(r.win_end).str(",\"gain\":").unum(srch_rec_gain(r));
      out.str(",\"integ_len\":").unum(r.integ_len).str(",\"noncoh\":").unum(r.noncoh_count);
      out.str(",\"energies\":[");
      energies(out, r, false, ',');
      out.str("],\"energies_log\":[");
      energies(out, r, true, ',');
      out.str("],\"energy_db\":").num(d.energy_db);
      if (opt.cells) out.str(",\"cell\":").json(kv_cell_lookup(r.pilot & kSrchPilotPnMask).name);
      break;
    }
    case kvlog_decoded::kind::finger:
      out.str(",\"fingers\":[");
      for (int f = 0; f < kFingCount; ++f) {
        if (f) out.ch(',');
        out.str("{\"pn\":").unum(d.fing.pn[f]).str(",\"pos\":").unum(d.fing.pos[f]);
        out.str(",\"energy\":").unum(d.fing.energy[f]).ch('}');
      }
      out.ch(']');
      break;
    case kvlog_decoded::kind::position: {
      const log_position& q = d.pos;
      out.str(",\"lat\":").fixed(q.lat, 6).str(",\"lon\":").fixed(q.lon, 6);
      out.str(",\"speed_kmh\":").fixed(q.speed_kmh, 1);
      if (q.heading >= 0) out.str(",\"heading\":").num(q.heading);
      if (q.gps) {
        out.str(",\"gps_time\":").num(q.time_of_day);
        out.str(",\"gps_source\":").json(std::string_view(&q.source, 1));
        out.str(",\"gps_age\":").json(std::string_view(&q.age, 1));
      }
      break;
    }
    case kvlog_decoded::kind::snapshot: {
      const log_snapshot& s = d.snap;
      char sw[6];
      log_software_text(s.firmware, sw);
      out.str(",\"esn\":\"0x").hex(s.esn, 8).str("\",\"mode\":\"").str(log_rf_mode_name(s.rf_mode));
      out.str("\",\"sid\":").num(s.sid).str(",\"nid\":\"0x").hex(s.nid, 4);
      out.str("\",\"channel\":").num(s.channel).str(",\"pn\":").unum(s.pilot_pn);
      out.str(",\"number\":")
          .json(kvlog_number(s))
          .str(",\"model\":")
          .json(log_model_name(s.model));
      out.str(",\"software\":\"").str(sw).str("\",\"log_mask\":\"0x").hex(s.log_mask, 8).ch('"');
      break;
    }
    case kvlog_decoded::kind::other:
      out.str(",\"data\":\"");
      payload_hex(out, p);
      out.ch('"');
      break;
  }
  out.str("}\n");
}

// Formatting the rows is most of an export's work, and every row depends on
// its packet alone: blocks of whole packets are formatted by a few worker
// threads and written in their order. A bounded ring of blocks keeps memory
// constant whatever the file's size.
class export_pool {
 public:
  export_pool(const kvlog_options& opt, kvlog_out& out, unsigned workers)
      : opt_(opt), out_(out), slots_(2 * workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~export_pool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // One packet, in file order.
  void add(const log_packet& p) {
    slot& s = slots_[filling_];
    if (s.in.empty()) s.base = p.offset;
    s.in.insert(s.in.end(), p.data, p.data + p.length);
    if (s.in.size() >= kBlockBytes) hand_over();
  }
  // Writes everything still in the ring, in order.
  void finish() {
    if (!slots_[filling_].in.empty()) hand_over();
    while (written_ != filling_ || slots_[written_].st != state::empty) write_oldest();
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  enum class state : uint8_t { empty, queued, done };
  struct slot {
    std::vector<uint8_t> in;
    uint64_t base = 0;
    kvlog_out::text_block text;  // the rows, text_bytes of it
    size_t text_bytes = 0;
    state st = state::empty;
  };

  void hand_over() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      slots_[filling_].st = state::queued;
      queue_.push_back(filling_);
    }
    work_cv_.notify_one();
    filling_ = (filling_ + 1) % slots_.size();
    // The next slot is free once its block was written.
    if (slots_[filling_].st != state::empty) write_oldest();
  }

  void write_oldest() {
    slot& s = slots_[written_];
    {
      std::unique_lock<std::mutex> lock(mu_);
      done_cv_.wait(lock, [&] { return s.st == state::done; });
    }
    out_.str(std::string_view(s.text.data.get(), s.text_bytes));
    s.in.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      s.st = state::empty;
    }
    written_ = (written_ + 1) % slots_.size();
  }

  void work() {
    time_cache times;
    kvlog_decoded d;
    const bool csv = opt_.format == "csv";
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        i = queue_.front();
        queue_.pop_front();
      }
      slot& s = slots_[i];
      {
        kvlog_out out(s.text);
        const LeView in(s.in.data(), s.in.size());
        for (size_t at = 0; at < in.size();) {
          // The block holds whole packets that the reader already checked;
          // their lengths are checked again so that it is never read past.
          log_packet p;
          p.offset = s.base + at;
          p.length = in.u16(at).value_or(0);
          if (p.length < kLogHeaderBytes || !in.has(at, p.length)) break;
          p.code = *in.u16(at + 2);
          p.stamp = *in.u64(at + 4);
          p.data = in.data() + at;
          at += p.length;
          kvlog_decode(p, d);
          if (csv) {
            csv_row(p, d, opt_, times, out);
          } else {
            json_row(p, d, opt_, times, out);
          }
        }
        s.text_bytes = out.size();
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        s.st = state::done;
      }
      done_cv_.notify_all();
    }
  }

  const kvlog_options& opt_;
  kvlog_out& out_;
  std::vector<slot> slots_;
  size_t filling_ = 0, written_ = 0;  // owned by the reading thread
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<size_t> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Worker threads: a few, leaving a core to the reading thread.
unsigned export_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n > 1 ? n - 1 : 1u, 1u, 4u);
}

}  // namespace

int kvlog_export(const kvlog_options& opt, kvlog_walk& walk, kvlog_out& out) {
  if (opt.format == "csv") out.str(kCsvHeader).str("\r\n");
  {
    export_pool pool(opt, out, export_workers());
    walk.each([&](const log_packet& p) { pool.add(p); });
    pool.finish();
  }
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}

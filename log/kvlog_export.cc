// kvlog export: one CSV row or one JSON object per packet.
#include <algorithm>
#include <array>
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
#include "platform/cpus.h"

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
  // The text at p (stamp not 0), and where it ends. The milliseconds go
  // straight to p: reading them back from the few bytes just stored into
  // the kept text would wait for those stores.
  char* put(char* p, uint64_t stamp) {
    const uint64_t secs = stamp / kStampUnitsPerSec;
    if (secs != secs_ || !valid_) text(stamp);
    std::memcpy(p, buf_, 20);
    const unsigned ms = static_cast<unsigned>(stamp % kStampUnitsPerSec * 1000 / kStampUnitsPerSec);
    p[20] = static_cast<char>('0' + ms / 100);
    std::memcpy(p + 21, kKvlogPairs + 2 * (ms % 100), 2);
    return p + kLogTimeChars;
  }

 private:
  uint64_t secs_ = 0;
  bool valid_ = false;
  char buf_[kLogTimeChars + 1];
};

// Every 16-bit value, and its fast_log, as decimal text followed by a
// separator: the energy lists are most of an export's output, and one table
// word per value keeps them cheap.
struct number_words {
  // Up to 5 digits and the separator from the low byte on, their count in
  // the top byte.
  uint64_t dec[65536];
  uint64_t log_dec[65536];
  // Built before the first row, on one thread: by counting in decimal text
  // rather than converting each value.
  explicit number_words(char sep) {
    char digits[8] = {'0'};  // zeros after the n digits
    size_t n = 1;
    for (uint32_t v = 0; v < 65536; ++v) {
      uint64_t w = 0;
      std::memcpy(&w, digits, 8);
      dec[v] = w | uint64_t{static_cast<uint8_t>(sep)} << (8 * n) | uint64_t{n + 1} << 56;
      size_t i = n;
      for (; i > 0 && digits[i - 1] == '9'; --i) digits[i - 1] = '0';
      if (i > 0) {
        ++digits[i - 1];
      } else {  // 9...9 + 1
        digits[0] = '1';
        digits[n++] = '0';
      }
    }
    for (uint32_t v = 0; v < 65536; ++v) log_dec[v] = dec[fast_log(static_cast<uint16_t>(v))];
  }
};
// The table of one separator, built on first use and kept to the end.
const number_words& numbers(char sep) {
  static const auto* blank = new number_words(' ');
  if (sep == ' ') return *blank;
  static const auto* comma = new number_words(',');
  return *comma;
}

// The energies (or their fast_log values) with the table's separator
// between.
template <bool kLogs>
void energy_list(kvlog_out& out, const srch_rec_type& r, const number_words& t) {
  const uint64_t* words = kLogs ? t.log_dec : t.dec;
  const LeView e(r.energies, 2 * size_t{r.count});
  // In runs that fit the output block; each word is written whole (8
  // bytes) and the pointer moved by its length.
  constexpr size_t kRun = 512;
  bool any = false;
  for (size_t i = 0; i < r.count; i += kRun) {
    const size_t n = std::min(kRun, r.count - i);
    char* p = out.reserve(6 * n + 8);
    if (!e.each_u16(2 * i, n, [&](uint16_t v) {
          const uint64_t w = words[v];
          std::memcpy(p, &w, 8);
          p += w >> 56;
        })) {
      break;  // no energies at all
    }
    out.commit(p);
    any = true;
  }
  if (any) out.drop(1);  // the separator after the last
}

// Both lists of a searcher record with sep between.
void energy_lists(kvlog_out& out, const srch_rec_type& r, const number_words& t,
                  std::string_view sep) {
  energy_list<false>(out, r, t);
  out.str(sep);
  energy_list<true>(out, r, t);
}

// A row's two lists of a record of at most kShortList energies, written in
// its own room (at most 10 bytes a value and 16 more): the energies, a
// comma, their fast_log values. Most records have a few dozen.
constexpr size_t kShortList = 256;
constexpr size_t kShortListRoom = 10 * kShortList + 16;
char* short_energy_lists(char* p, const srch_rec_type& r, const number_words& t) {
  const LeView e(r.energies, 2 * size_t{r.count});
  auto list = [&](const uint64_t* words) {
    char* const start = p;
    e.each_u16(0, r.count, [&](uint16_t v) {
      const uint64_t w = words[v];
      std::memcpy(p, &w, 8);
      p += w >> 56;
    });
    if (p != start) --p;  // the separator after the last
  };
  list(t.dec);
  *p++ = ',';
  list(t.log_dec);
  return p;
}

// A short text kept whole, written with one fixed-size copy.
struct short_text {
  char text[48] = {};
  uint8_t size = 0;
};
short_text make_short(std::string_view s) {
  short_text t;
  t.size = static_cast<uint8_t>(std::min(s.size(), sizeof t.text));
  std::memcpy(t.text, s.data(), t.size);
  return t;
}

// The code and the kind name of each kind as CSV fields, quoted where they
// need it, each followed by a comma; by bit, the snapshot's last.
const short_text* csv_code_kinds() {
  static const auto* names = [] {
    auto* v = new short_text[kLogCodeBits + 1];
    for (int b = 0; b <= kLogCodeBits; ++b) {
      log_packet k;
      k.code = b == kLogCodeBits ? kStatLogCode : static_cast<uint16_t>(kLogCodeBase + b);
      string_sink sink;
      {
        kvlog_out o(sink);
        o.code(k.code).ch(',').csv(kvlog_kind_name(k)).ch(',');
      }
      v[b] = make_short(sink.text);
    }
    return v;
  }();
  return names;
}

// The set name of a pilot word and a comma, by its set bits (11 to 15).
const short_text* csv_sets() {
  static const auto* sets = [] {
    auto* v = new short_text[32];
    for (uint16_t b = 0; b < 32; ++b) {
      v[b] = make_short(std::string(kvlog_set_name(static_cast<uint16_t>(b << 11))) + ",");
    }
    return v;
  }();
  return sets;
}

void payload_hex(kvlog_out& out, const log_packet& p) {
  out.hex_bytes(p.data + kLogHeaderBytes, p.length - kLogHeaderBytes, 0);
}

// Row text is written through a local pointer, so that it stays in a
// register (a store through the output's own pointer could change its
// fields).
char* put(char* p, const short_text& t) {
  std::memcpy(p, t.text, sizeof t.text);
  return p + t.size;
}
template <size_t N>
char* put(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}

// The handset time, the offset and the stamp of the rows before, kept for
// the next, and the numbers' tables.
struct row_cache {
  time_cache times;
  kvlog_decimal_cache<4> offsets;
  kvlog_decimal_cache<8> stamps;
  const number_words& fields = numbers(',');
  const number_words& blanks = numbers(' ');
  const short_text* const code_kinds = csv_code_kinds();
  const short_text* const sets = csv_sets();
  // Where the time and stamp fields of the row before, with their commas,
  // lie in the block's text: a row of the same stamp (most rows share one
  // with the row before) copies them from there.
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kStampFieldsRoom = 48;  // 23 + 1 + 20 + 1, rounded up
  uint64_t last_stamp = 0;
  size_t last_at = kNone, last_size = 0;

  // A new block's text.
  void start_block() { last_at = kNone; }
  // The time and stamp fields at w, base being the start of the text.
  char* stamp_fields(char* w, char* base, uint64_t stamp) {
    const auto at = static_cast<size_t>(w - base);
    // The copy of the whole room reads only text already written.
    if (stamp == last_stamp && last_at != kNone && at - last_at >= kStampFieldsRoom) {
      std::memcpy(w, base + last_at, kStampFieldsRoom);
      return w + last_size;
    }
    char* const start = w;
    if (stamp) w = times.put(w, stamp);
    *w++ = ',';
    w = stamps.put(w, stamp);
    *w++ = ',';
    last_stamp = stamp;
    last_at = at;
    last_size = static_cast<size_t>(w - start);
    return w;
  }

  const short_text& code_kind(const log_packet& p) const {
    const int bit = p.bit();
    return code_kinds[bit < 0 ? kLogCodeBits : bit];
  }
  const short_text& set(uint16_t pilot_word) const { return sets[pilot_word >> 11]; }

  // A 16-bit number and a comma.
  char* field(char* p, uint16_t v) const {
    const uint64_t w = fields.dec[v];
    std::memcpy(p, &w, 8);
    return p + (w >> 56);
  }
  char* field(char* p, int16_t v) const {
    if (v < 0) *p++ = '-';
    return field(p, static_cast<uint16_t>(v < 0 ? -int32_t{v} : v));
  }
};

// Runs of empty fields, each a comma: a group the packet does not fill.
template <int N>
constexpr auto kEmpty = [] {
  std::array<char, N + 1> a{};
  for (int i = 0; i < N; ++i) a[i] = ',';
  return a;
}();
template <int N>
char* empty(char* p) {
  std::memcpy(p, kEmpty<N>.data(), N);
  return p + N;
}

// Room for the first six fields and the fixed fields of any group, and the
// hex of a short payload (most are): 160 bytes and more go through the
// output's own hex.
constexpr size_t kCsvRowRoom = 512;
constexpr size_t kCsvShortHex = 159;

// Every field is written with the comma after it, the last (data) with the
// line's end.
[[gnu::always_inline]] inline void csv_row(const log_packet& p, const kvlog_decoded& d,
                                           const kvlog_options& opt, row_cache& c, kvlog_out& out) {
  char* w = out.reserve(kCsvRowRoom);
  char* const base = w - out.size();
  w = c.offsets.put(w, p.offset);
  *w++ = ',';
  w = c.stamp_fields(w, base, p.stamp);
  w = put(w, c.code_kind(p));
  w = c.field(w, p.length);
  using kind = kvlog_decoded::kind;
  switch (d.what) {
    case kind::searcher: {
      const srch_rec_type& r = d.srch;
      w = c.field(w, static_cast<uint16_t>(r.pilot & kSrchPilotPnMask));
      w = put(w, c.set(r.pilot));
      w = c.field(w, r.win_end);
      w = c.field(w, srch_rec_gain(r));
      w = c.field(w, uint16_t{r.integ_len});
      w = c.field(w, uint16_t{r.noncoh_count});
      w = c.field(w, r.count);
      out.commit(w);
      if (r.count <= kShortList) {
        w = short_energy_lists(out.reserve(kShortListRoom + 64), r, c.blanks);
      } else {
        energy_lists(out, r, c.blanks, ",");
        w = out.reserve(64);
      }
      *w++ = ',';
      w = c.field(w, d.energy_db);
      if (opt.cells) {
        out.commit(w);
        out.csv(kv_cell_lookup(r.pilot & kSrchPilotPnMask).name);
        w = out.reserve(32);
      }
      *w++ = ',';
      w = empty<kFingCols + kPosCols + kSnapCols>(w);
      w = put(w, "\r\n");
      out.commit(w);
      return;
    }
    case kind::finger:
      w = empty<kSrchCols>(w);
      for (int f = 0; f < kFingCount; ++f) {
        w = c.field(w, d.fing.pn[f]);
        w = c.field(w, d.fing.pos[f]);
        w = c.field(w, uint16_t{d.fing.energy[f]});
      }
      w = empty<kPosCols + kSnapCols>(w);
      w = put(w, "\r\n");
      out.commit(w);
      return;
    case kind::position: {
      const log_position& q = d.pos;
      w = empty<kSrchCols + kFingCols>(w);
      out.commit(w);
      out.fixed(q.lat, 6).ch(',').fixed(q.lon, 6).ch(',').fixed(q.speed_kmh, 1).ch(',');
      if (q.heading >= 0) out.num(q.heading);
      out.ch(',');
      if (q.time_of_day >= 0) out.num(q.time_of_day);
      out.ch(',');
      if (q.gps) out.ch(kvlog_printable(q.source));
      out.ch(',');
      if (q.gps) out.ch(kvlog_printable(q.age));
      w = out.reserve(32);
      *w++ = ',';
      w = empty<kSnapCols>(w);
      w = put(w, "\r\n");
      out.commit(w);
      return;
    }
    case kind::snapshot: {
      const log_snapshot& s = d.snap;
      w = c.field(w, s.pilot_pn);
      w = empty<kSrchCols - 1 + kFingCols + kPosCols>(w);
      out.commit(w);
      char sw[6];
      log_software_text(s.firmware, sw);
      out.str("0x").hex(s.esn, 8).ch(',').str(log_rf_mode_name(s.rf_mode)).ch(',').num(s.sid);
      out.str(",0x").hex(s.nid, 4).ch(',').num(s.channel).ch(',').csv(kvlog_number(s)).ch(',');
      out.csv(log_model_name(s.model)).ch(',').str(sw).str(",0x").hex(s.log_mask, 8);
      out.str(",\r\n");
      return;
    }
    case kind::other: {
      w = empty<kSrchCols + kFingCols + kPosCols + kSnapCols>(w);
      const size_t n = p.length - kLogHeaderBytes;
      if (n <= kCsvShortHex) {
        w = kvlog_hex_run(w, p.data + kLogHeaderBytes, n);
        w = put(w, "\r\n");
        out.commit(w);
        return;
      }
      out.commit(w);
      payload_hex(out, p);
      out.str("\r\n");
      return;
    }
  }
}

void json_row(const log_packet& p, const kvlog_decoded& d, const kvlog_options& opt, row_cache& c,
              kvlog_out& out) {
  time_cache& times = c.times;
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
      energy_lists(out, r, c.fields, "],\"energies_log\":[");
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
// threads, and by the reading thread while it would wait, and written in
// their order. A bounded ring of blocks keeps memory constant whatever the
// file's size.
class export_pool {
 public:
  export_pool(const kvlog_options& opt, kvlog_out& out, unsigned workers)
      : opt_(opt), out_(out), slots_(workers + 3) {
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

  // Whole packets that the reader checked, n bytes of the file from offset
  // on, in file order. They are cut into blocks at packet edges.
  void add(const uint8_t* data, size_t n, uint64_t offset) {
    const LeView run(data, n);
    for (size_t at = 0; at < n;) {
      slot& s = slots_[filling_];
      // Filtered packets do not lie back to back: each gap is kept.
      if (s.in.empty() || offset + at != s.next_offset)
        s.jumps.push_back({s.in.size(), offset + at});
      // Whole packets up to the block's size: the last may end past it.
      const size_t limit = std::min(n, at + (kBlockBytes - s.in.size()));
      size_t end = at;
      while (end < limit) {
        const uint16_t length = run.u16(end).value_or(0);
        // Not a whole packet (never, after the reader): the rest goes whole
        // and the worker stops at it.
        if (length < kLogHeaderBytes || length > n - end) {
          end = n;
          break;
        }
        end += length;
      }
      s.in.insert(s.in.end(), data + at, data + end);
      s.next_offset = offset + end;
      at = end;
      if (s.in.size() >= kBlockBytes) hand_over();
    }
  }
  // Writes everything still in the ring, in order.
  void finish() {
    if (!slots_[filling_].in.empty()) hand_over();
    while (written_ != filling_ || slots_[written_].st != state::empty) write_oldest();
  }

 private:
  // Blocks of 128 KiB: fewer hand-overs between the threads than smaller
  // ones, while the ring's text stays small. Their text is about 5.5 times
  // their size, and its first capacity leaves room for that.
  static constexpr size_t kBlockBytes = 128 * 1024;
  static constexpr size_t kTextBytes = 6 * kBlockBytes;
  enum class state : uint8_t { empty, queued, done };
  struct slot {
    std::vector<uint8_t> in;
    // Where in the file the bytes from each jump's at on came from.
    struct jump {
      size_t at;
      uint64_t offset;
    };
    std::vector<jump> jumps;
    uint64_t next_offset = 0;    // of the byte after in, in the file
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

  // The oldest block, once formatted. While it is not, the reading thread
  // formats a queued block itself rather than sleep: it is one of the
  // formatting threads, and none of them waits while there is work.
  void write_oldest() {
    slot& s = slots_[written_];
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (s.st == state::done) break;
        if (queue_.empty()) {
          awaited_ = written_;
          done_cv_.wait(lock, [&] { return s.st == state::done; });
          awaited_ = kNone;
          break;
        }
        i = queue_.front();
        queue_.pop_front();
      }
      format(i, reader_rows_);
    }
    out_.str(std::string_view(s.text.data.get(), s.text_bytes));
    s.in.clear();
    s.jumps.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      s.st = state::empty;
    }
    written_ = (written_ + 1) % slots_.size();
  }

  void work() {
    row_cache rows;
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        i = queue_.front();
        queue_.pop_front();
      }
      format(i, rows);
    }
  }

  // The rows of slot i's block into its text, on whichever thread took it.
  void format(size_t i, row_cache& rows) {
    const bool csv = opt_.format == "csv";
    kvlog_decoded d;
    slot& s = slots_[i];
    if (s.text.capacity < kTextBytes) {
      // Not touched ahead: what is never written into is not resident.
      s.text.data = std::make_unique_for_overwrite<char[]>(kTextBytes);
      s.text.capacity = kTextBytes;
    }
    {
      kvlog_out out(s.text);
      rows.start_block();
      const LeView in(s.in.data(), s.in.size());
      // The next jump's at (SIZE_MAX: none left).
      size_t jump = 0, next_jump = s.jumps.empty() ? SIZE_MAX : s.jumps[0].at;
      uint64_t base = 0;
      for (size_t at = 0; in.has(at, kLogHeaderBytes);) {
        while (at >= next_jump) {
          base = s.jumps[jump].offset - s.jumps[jump].at;
          next_jump = ++jump < s.jumps.size() ? s.jumps[jump].at : SIZE_MAX;
        }
        // The block holds whole packets that the reader already checked;
        // their lengths are checked again so that it is never read past.
        log_packet p;
        p.length = *in.u16(at);
        if (p.length < kLogHeaderBytes || !in.has(at, p.length)) break;
        p.offset = base + at;
        p.code = *in.u16(at + 2);
        p.stamp = *in.u64(at + 4);
        p.data = in.data() + at;
        at += p.length;
        kvlog_decode(p, d);
        if (csv) {
          csv_row(p, d, opt_, rows, out);
        } else {
          json_row(p, d, opt_, rows, out);
        }
      }
      s.text_bytes = out.size();
    }
    // Only the block the reading thread waits for wakes it: the others
    // finishing would wake it for nothing.
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      s.st = state::done;
      wake = awaited_ == i;
    }
    if (wake) done_cv_.notify_one();
  }

  const kvlog_options& opt_;
  kvlog_out& out_;
  std::vector<slot> slots_;
  size_t filling_ = 0, written_ = 0;  // owned by the reading thread
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  static constexpr size_t kNone = SIZE_MAX;
  size_t awaited_ = kNone;  // the slot the reading thread waits for
  row_cache reader_rows_;   // the reading thread's, when it formats
  std::deque<size_t> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// One thread per usable processor, at most 4 (the summary's too).
unsigned kvlog_workers() { return std::clamp(platform_cpus(), 1u, 4u); }

int kvlog_export(const kvlog_options& opt, kvlog_walk& walk, kvlog_out& out) {
  if (opt.format == "csv") out.str(kCsvHeader).str("\r\n");
  {
    // The reading thread formats too, when it would wait.
    export_pool pool(opt, out, std::max(kvlog_workers() - 1, 1u));
    walk.each_run(
        [&](const uint8_t* data, size_t n, uint64_t offset) { pool.add(data, n, offset); });
    pool.finish();
  }
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}

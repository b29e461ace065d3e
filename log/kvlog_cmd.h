// The commands of kvlog (kvlog.h), over one packet loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/srch_rec.h"
#include "log/kvlog.h"
#include "log/kvlog_out.h"
#include "log/log_decode.h"
#include "log/log_file_reader.h"

struct kvlog_options {
  std::string command;
  std::string format;
  std::vector<std::string> files;
  bool kinds_given = false;
  bool kinds[kLogCodeBits + 1] = {};  // by bit; the last is the snapshot
  bool has_from = false, has_to = false;
  uint64_t from = 0, to = 0;  // handset time stamps, inclusive
  bool hex = false;
  bool cells = false;                             // a cell name table was read
  uint64_t summary_region = kKvlogSummaryRegion;  // see kvlog_env
  unsigned summary_workers = 0;
};

// Threads for the work that can be shared: one per usable processor, at
// most 4.
unsigned kvlog_workers();

// What one packet holds, decoded as far as kv knows its layout.
struct kvlog_decoded {
  enum class kind : uint8_t { other, snapshot, searcher, finger, position } what = kind::other;
  log_snapshot snap;
  srch_rec_type srch;
  int16_t energy_db = 0;  // searcher: the negated srch_pwr
  fing_rec_type fing;
  log_position pos;
};
void kvlog_decode(const log_packet& p, kvlog_decoded& d);

// The kind name of a packet: its logging screen name, "Status snapshot", or
// "Kind N" for the bits beyond the named ones.
std::string_view kvlog_kind_name(const log_packet& p);
// "active", "candidate", "neighbour", "remaining" or "" by the pilot word.
std::string_view kvlog_set_name(uint16_t pilot_word);
// The digital number of a snapshot (number 1, else number 0) as
// "(123) 555-0123", or "".
std::string kvlog_number(const log_snapshot& s);

// Walks one file's packets in order, keeping the time of the latest handset
// packet for those without one (the position records), and applies the
// --kind, --from and --to filters. Reports damage on standard error.
class kvlog_walk {
 public:
  kvlog_walk(const kvlog_options& opt, byte_source& src, const std::string& name, byte_sink& err)
      : opt_(opt), reader_(src), name_(name), err_(err) {}
  // The next packet that passes the filters.
  bool next(log_packet& p) {
    while (reader_.next(p)) {
      if (p.stamp != 0) when_ = p.stamp;
      if (filtered_ && !wanted(p)) continue;
      return true;
    }
    return false;
  }
  // f(packet) for every packet that passes the filters: the same as a loop
  // over next(), faster.
  template <class F>
  void each(F&& f) {
    // Without filters, without a test for them per packet.
    if (!filtered_) {
      reader_.each([&](const log_packet& p) {
        if (p.stamp != 0) when_ = p.stamp;
        f(p);
      });
      return;
    }
    reader_.each([&](const log_packet& p) {
      if (p.stamp != 0) when_ = p.stamp;
      if (wanted(p)) f(p);
    });
  }
  // f(data, size, offset) for the packets that pass the filters: without
  // filters in runs of whole packets (log_file_reader::each_run), else one
  // packet a call. when() is not kept.
  template <class F>
  void each_run(F&& f) {
    if (!filtered_) {
      reader_.each_run(f);
      return;
    }
    reader_.each([&](const log_packet& p) {
      if (p.stamp != 0) when_ = p.stamp;
      if (wanted(p)) f(p.data, size_t{p.length}, p.offset);
    });
  }
  // The handset time of the packet just returned: its own stamp, or the
  // latest before it; 0 when there is none yet.
  uint64_t when() const { return when_; }
  // After the end: writes the damage message, if any; true when sound.
  bool finish();
  const log_file_reader& reader() const { return reader_; }

 private:
  bool wanted(const log_packet& p) const;

  const kvlog_options& opt_;
  const bool filtered_ = opt_.kinds_given || opt_.has_from || opt_.has_to;
  log_file_reader reader_;
  const std::string& name_;
  byte_sink& err_;
  uint64_t when_ = 0;
};

int kvlog_export(const kvlog_options& opt, kvlog_walk& walk, kvlog_out& out);
int kvlog_track(const kvlog_options& opt, kvlog_walk& walk, const std::string& name,
                kvlog_out& out);

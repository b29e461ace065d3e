// kvlog export: one CSV row or one JSON object per packet.
#include <algorithm>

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

// The handset time of a packet as text, kept for the packets of one second.
class time_cache {
 public:
  const char* text(uint64_t stamp) {
    if (stamp == 0) return "";
    const uint64_t ms = stamp / (kStampUnitsPerSec / 1000);
    if (ms != ms_ || !valid_) {
      log_time_text(stamp, 'T', buf_);
      ms_ = ms;
      valid_ = true;
    }
    return buf_;
  }

 private:
  uint64_t ms_ = 0;
  bool valid_ = false;
  char buf_[kLogTimeChars + 1];
};

void commas(kvlog_out& out, int n) {
  for (int i = 0; i < n; ++i) out.ch(',');
}

void energies(kvlog_out& out, const srch_rec_type& r, bool logs, char sep) {
  for (uint16_t i = 0; i < r.count; ++i) {
    if (i) out.ch(sep);
    const uint16_t e = srch_rec_energy(r, i);
    out.unum(logs ? fast_log(e) : e);
  }
}

void payload_hex(kvlog_out& out, const log_packet& p) {
  out.hex_bytes(p.data + kLogHeaderBytes, p.length - kLogHeaderBytes, 0);
}

// Every field after the first six is written with its leading comma; a
// group the packet does not fill is a run of empty fields.
void csv_row(const log_packet& p, const kvlog_decoded& d, const kvlog_options& opt,
             time_cache& times, kvlog_out& out) {
  out.unum(p.offset).ch(',').str(times.text(p.stamp)).ch(',').unum(p.stamp).ch(',');
  out.code(p.code).ch(',').csv(kvlog_kind_name(p)).ch(',').unum(p.length);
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
      out.str(",\"number\":").json(kvlog_number(s)).str(",\"model\":").json(log_model_name(s.model));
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

}  // namespace

int kvlog_export(const kvlog_options& opt, kvlog_walk& walk, kvlog_out& out) {
  const bool csv = opt.format == "csv";
  if (csv) out.str(kCsvHeader).str("\r\n");
  time_cache times;
  log_packet p;
  kvlog_decoded d;
  while (walk.next(p)) {
    kvlog_decode(p, d);
    if (csv) {
      csv_row(p, d, opt, times, out);
    } else {
      json_row(p, d, opt, times, out);
    }
  }
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}

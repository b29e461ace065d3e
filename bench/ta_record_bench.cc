// Processing and drawing one searcher record in the analyzer, over a stream
// of records made by the simulated handset's radio scene (three pilots with
// moving multipath, 20 searches a second of each, a finger record after
// every round). Baseline in the same run: reading the same records only.
// Prints median and 99th percentile per record.
//   bench_ta_record [SECONDS_OF_STREAM]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_temp.h"
#include "platform/gfx_font.h"
#include "sim/sim_radio.h"

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<uint8_t>;

// Lays out one record: length, code and time stamp, each low byte first, then the payload from
// byte 12. The length counts the header too, so a 15-byte finger payload gives r[0] = 27 and r[1]
// = 0.
bytes record(uint16_t code, double t, const bytes& payload) {
  bytes r(12 + payload.size());
  r[0] = static_cast<uint8_t>(r.size());
  r[1] = static_cast<uint8_t>(r.size() >> 8);
  r[2] = static_cast<uint8_t>(code);
  r[3] = static_cast<uint8_t>(code >> 8);
  // Whole steps of 1.25 ms, held above 16 zero bits: one second is about 800 steps.
  const uint64_t stamp = static_cast<uint64_t>(t / 1.25e-3) << 16;
  for (int i = 0; i < 8; ++i) r[4 + i] = static_cast<uint8_t>(stamp >> (8 * i));
  std::copy(payload.begin(), payload.end(), r.begin() + 12);
  return r;
}

std::vector<bytes> stream(double secs) {
  kvsim::sim_radio radio(7);
  radio.set_pilot(84, -4.0, 0, 0.0);
  radio.set_pilot(228, -12.0, 0, 6.0);
  radio.set_pilot(360, -18.0, 0, 11.0);
  radio.set_search(0xF800, 48);
  std::vector<bytes> out;
  // The default 120 s makes about 2400 rounds; in each, the searcher records go out before the
  // finger record.
  for (double t = 0; t < secs; t += 0.05) {
    radio.advance(t, false);
    for (size_t i : radio.searched())
      out.push_back(record(kSrchRecCode, t, radio.searcher_payload(i)));
    const kvsim::finger_state f = radio.fingers();
    // Layout: three 16-bit pn from byte 0, three 16-bit pos from byte 6, three one-byte energy
    // values from byte 12.
    bytes v(15, 0);
    for (int i = 0; i < 3; ++i) {
      v[2 * i] = static_cast<uint8_t>(f.pn[i]);
      v[2 * i + 1] = static_cast<uint8_t>(f.pn[i] >> 8);
      v[6 + 2 * i] = static_cast<uint8_t>(f.pos[i]);
      v[7 + 2 * i] = static_cast<uint8_t>(f.pos[i] >> 8);
      v[12 + i] = f.energy[i];
    }
    out.push_back(record(kFingRecCode, t, v));
  }
  return out;
}

// Runs before each pass, so that the reading pass and the full pass of a mode start from the same
// reset state. The options are set and checked before the static picture is drawn and before
// ta_opt.scale is used.
void start_view(uint8_t camera, uint8_t vcr) {
  ta_opt = ta_opts_type{};
  ta_opt.camera = camera;
  ta_opt.vcr = vcr;
  ta_opt.do_se = camera;
  ta_check_options();
  ta_fb.reset();
  ta_reset_model();
  ta_draw_static();
  ta_reset_fingers();
  new_grid_scale(ta_opt.scale);
}

struct stats {
  double median, p99;
};
// Sorts the caller's vector in place. With 200 samples the median is us[100], the upper of the two
// middle values, and p99 is us[198].
stats summarise(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Per searcher record: the whole work item (cells, window, averages, trace,
// grid every fifth record, date), or with read_only just the reader.
stats run(const std::vector<bytes>& recs, bool read_only) {
  std::vector<double> us;
  for (const bytes& r : recs) {
    // Only the low byte of the code is compared, so the two codes in the stream must differ there.
    const bool searcher = r[2] == (kSrchRecCode & 0xFF);
    auto* buf = static_cast<ta_buf_type*>(q_get(&tempo_q));
    if (buf == nullptr) break;
    // Getting the buffer and copying the record into it stay outside the timed span.
    std::memcpy(buf->data + kTaRecOffset, r.data(), r.size());
    const auto t0 = clock_type::now();
    if (read_only) {
      srch_rec_type s;
      // Storing the result in a volatile makes it count as used, so the optimiser cannot drop the
      // read being timed.
      volatile bool ok = srch_rec_read(buf->data + kTaRecOffset, r.size(), s);
      (void)ok;
      ta_buf_free(buf);
    } else {
      ta_record(buf, r.size());
    }
    const auto t1 = clock_type::now();
    // Finger records are run in their place in the stream but leave no sample.
    if (searcher) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return summarise(us);
}

}  // namespace

int main(int argc, char** argv) {
  const double secs = argc > 1 ? std::atof(argv[1]) : 120;
  kv_cell_func();
  gfx_font_init(".");
  const std::vector<bytes> recs = stream(secs);
  size_t searchers = 0;
  for (const bytes& r : recs) searchers += r[2] == (kSrchRecCode & 0xFF);
  std::printf("stream: %zu records, %zu searcher records (%.0f s), font %s\n", recs.size(),
              searchers, secs, gfx_font_source());
  struct mode {
    const char* name;
    uint8_t camera, vcr;
  };
  for (const mode m :
       {mode{"normal", 0, 0}, mode{"normal, vcr", 0, 1}, mode{"camera, vcr", 1, 1}}) {
    start_view(m.camera, m.vcr);
    const stats base = run(recs, true);
    start_view(m.camera, m.vcr);
    const stats full = run(recs, false);
    std::printf(
        "%-12s processing and drawing: median %7.2f us, p99 %7.2f us | reading only: median %5.2f "
        "us, p99 %5.2f us | ratio of medians %.0f\n",
        m.name, full.median, full.p99, base.median, base.p99,
        base.median > 0 ? full.median / base.median : 0);
  }
  return 0;
}

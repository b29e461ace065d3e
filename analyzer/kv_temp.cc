/*
 * Keeps the analyzer's model: pilot cells with averaged energies, a sliding window of chip
 * positions, and the power and frame error statistics. ta_record parses a fetched buffer; a
 * searcher record goes through ta_searcher, which finds or creates its cell, ages the cells, moves
 * the window and then merges the energies. Cells store positions in 1/8 chip relative to the
 * shared scr_pos, so the window must move before a merge. A buffer is either held by a cell or
 * handed back to tempo_q. Signal information responses take a separate path through ta_se_convert
 * into ta_stat, which the step functions accumulate.
 */
#include "analyzer/kv_temp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_log2.h"
#include "core/kv.h"
#include "core/kv_setup.h"
#include "core/settings.h"
#include "screen/kv_field.h"
#include "screen/kv_stat.h"

ta_opts_type ta_opt;
ta_cell_type cells[kTaCells];
uint16_t scr_pos = 0;
uint16_t win_pos = 0;
uint16_t eighth = 0;
int16_t ta_top_row = 68;
ta_stats_type ta_stat;
q_type tempo_q;
ta_buf_type ta_bufs[kTaBuffers];

namespace {
constinit gfx_fb fb_storage;  // built by the compiler, see gfx_fb
// prev_t means nothing until the first record that moves the window has set it.
bool have_prev_t = false;
uint16_t prev_t = 0;
uint32_t srch_records = 0;

// Signed distance from b to a on the 16-bit position circle, right across the wrap: rel(5, 65533)
// is 8. The two must lie less than 32768 apart.
int16_t rel(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }
}  // namespace

gfx_fb& ta_fb = fb_storage;

// A link that names a queue marks a buffer as already queued, so a second free does nothing.
void ta_buf_free(ta_buf_type* b) {
  if (b == nullptr || b->link.q != nullptr) return;
  q_put(&tempo_q, q_link(b, &b->link));
}

// ---------------------------------------------------------------- options

void ta_check_options() {
  if (ta_opt.botm < 68 || ta_opt.botm > 387) ta_opt.botm = 387;
  if (ta_opt.scale != 1 && ta_opt.scale != 2 && ta_opt.scale != 4 && ta_opt.scale != 8)
    ta_opt.scale = 1;
  // At scale 8 this is 192 chips, or 384 half chips, exactly the kTaAveMax values a cell can
  // store.
  ta_opt.scr_wide = static_cast<uint16_t>(24 * ta_opt.scale);
}

// The options travel in the ta_options field, packed as the saved setup keeps them.
void save_ta_options() {
  ta_option_set s;
  s.botm = ta_opt.botm;
  s.scale = static_cast<uint8_t>(ta_opt.scale);
  s.stat_camera = stat_camera;
  s.camera = ta_opt.camera;
  s.vcr = ta_opt.vcr;
  s.do_se = ta_opt.do_se;
  s.do_graph = ta_opt.do_graph;
  ta_options_pack(s, &fld_ta_options);
}

// Takes botm and scale as stored; ta_check_options bounds them and derives scr_wide, so it has to
// run before the window width is used.
void get_ta_options() {
  const ta_option_set s = ta_options_unpack(fld_ta_options);
  ta_opt.botm = s.botm;
  ta_opt.scale = s.scale;
  stat_camera = s.stat_camera;
  ta_opt.camera = s.camera;
  ta_opt.vcr = s.vcr;
  ta_opt.do_se = s.do_se;
  ta_opt.do_graph = s.do_graph;
  if (ta_opt.do_graph < 1 || ta_opt.do_graph > 3) ta_opt.do_graph = 1;
}

// ---------------------------------------------------------------- cells

void ta_reset_model() {
  q_init(&tempo_q);
  for (ta_buf_type& b : ta_bufs) {
    // Old links must be cleared after q_init, or ta_buf_free would take the buffers for queued
    // ones and leave the new queue empty.
    b.link = q_link_type{};
    ta_buf_free(&b);
  }
  for (ta_cell_type& c : cells) std::memset(&c, 0, sizeof c);
  ta_stat = ta_stats_type{};
  have_prev_t = false;
  prev_t = 0;
  srch_records = 0;
}

// Erases while the slot still holds its name and trace, and only then empties it. The held buffer
// goes back to the free queue, and buf is cleared so the slot no longer refers to it.
void delete_cell(int slot) {
  if (slot < 0 || slot >= kTaCells) return;
  ta_cell_type& c = cells[slot];
  if (!c.in_use) return;
  draw_cell_name(slot, true);
  c.set = 0;
  draw_active(slot);
  undraw_signal(slot);
  c.count = 0;
  if (c.buf != nullptr) ta_buf_free(c.buf);
  c.buf = nullptr;
  c.in_use = 0;
}

// Runs once per accepted searcher record, just after that record's cell was set to 80. A pilot
// that is not heard again is deleted on the 79th later record from other cells.
void age_cells() {
  for (int i = 0; i < kTaCells; ++i) {
    ta_cell_type& c = cells[i];
    if (!c.in_use) continue;
    if (c.age > 0) --c.age;
    if (c.age == 0) delete_cell(i);
  }
}

// Returns the slot for a pilot word, or -1 when it is not to be shown or no slot is free.
// Remaining-set pilots share slot 14 whatever their PN, so that slot is relabelled when the PN
// changes; the others are matched by PN in slots 0 to 13.
int update_create_cell(uint16_t w) {
  const uint16_t pn_off = w & kSrchPilotPnMask;
  const uint16_t s = w & (kSrchPilotActive | kSrchPilotCandidate | kSrchPilotNeighbour);
  const bool rem = (w & kSrchPilotRemaining) != 0;
  const bool show = ta_opt.draw_neighs || s != 0;
  int found = -1;
  if (!rem) {
    for (int i = 0; i < kTaRemSlot; ++i) {
      if (cells[i].in_use && cells[i].pn == pn_off) {
        found = i;
        break;
      }
    }
  } else if (cells[kTaRemSlot].in_use) {
    found = kTaRemSlot;
  }
  if (found >= 0) {
    ta_cell_type& c = cells[found];
    if (!show) {
      delete_cell(found);
      return -1;
    }
    if (found == kTaRemSlot && c.pn != pn_off) {
      c.pn = pn_off;
      draw_cell_name(found, false);
    }
    if (s != c.set) {
      c.set = s;
      draw_active(found);
    }
    return found;
  }
  if (!show) return -1;
  int slot = -1;
  if (rem) {
    slot = kTaRemSlot;
  } else {
    for (int i = 0; i < kTaRemSlot && slot < 0; ++i) {
      if (!cells[i].in_use) slot = i;
    }
  }
  if (slot < 0) return -1;
  const cell_name_type& e = rem ? kv_cell_catch_all() : kv_cell_lookup(pn_off);
  ta_cell_type& c = cells[slot];
  // A free slot holds no buffer, since delete_cell has returned it, so clearing the whole struct
  // loses none.
  std::memset(&c, 0, sizeof c);
  c.in_use = 1;
  c.pn = pn_off;
  c.colour = e.colour & 15;
  std::memcpy(c.name, e.name, sizeof c.name);
  c.name[4] = '\0';
  c.age = kTaAgeFull;
  c.set = s;
  c.start = scr_pos;
  c.drawn_start = scr_pos;
  draw_cell_name(slot, false);
  draw_active(slot);
  return slot;
}

// ---------------------------------------------------------------- window

void check_win_pos(const srch_rec_type& rec, int, uint16_t time) {
  if (rec.pilot & kSrchPilotKeepWindow) return;
  const uint16_t wide = ta_opt.scr_wide, sc = ta_opt.scale;
  // Centres the window on the record: half a window is wide * 4 and half the record is count * 2,
  // in 1/8 chip. With wide 24, count 48 and win_end 1000 the start is 1000 - 96 - 96 = 808.
  const auto target = static_cast<uint16_t>(rec.win_end - wide * 4 - (rec.count & ~1u) * 2);
  const auto t = static_cast<uint16_t>(time / 43);
  int d = 0;
  if (have_prev_t) {
    d = t - prev_t;
    // The 16-bit time has wrapped; 65535 / 43 is 1524, so going from 1520 to 4 counts as 8.
    if (d < 0) d += 1524;
  }
  have_prev_t = true;
  prev_t = t;
  win_pos = target;
  const int diff = rel(target, scr_pos);
  const int dist = std::abs(diff);
  if (dist == 0) return;
  int allowed = d * sc;
  // Limits the scroll per record. At scale 4, d = 2 allows 8 steps, but d = 3 would give 12 and
  // falls back to 4, as does d = 0.
  if (allowed == 0 || allowed > 2 * sc) allowed = sc;
  if (dist < allowed) allowed = dist;
  // Up to half a window away the view scrolls step by step and keeps its averages; farther away it
  // jumps and starts them again.
  if (dist <= wide * 4) {
    for (int u = 0; u < allowed; ++u) {
      if (diff > 0) {
        ++scr_pos;
        // Adding 6 modulo 8 steps back by 2, so the phase stays even and repeats every four steps,
        // one half chip.
        eighth = static_cast<uint16_t>((eighth + 6) & 7);
      } else {
        --scr_pos;
        eighth = static_cast<uint16_t>((eighth + 2) & 7);
      }
    }
    if (diff > 0) {  // values now left of the window go
      for (ta_cell_type& c : cells) {
        int drop = 0;
        // With start 100 and scr_pos 106 the values at 100 and 104 go and start becomes 108,
        // keeping start the position of ave[0].
        while (drop < c.count && rel(static_cast<uint16_t>(c.start + 4 * drop), scr_pos) < 0)
          ++drop;
        if (drop == 0) continue;
        std::memmove(c.ave, c.ave + drop, sizeof(uint32_t) * static_cast<size_t>(c.count - drop));
        c.count = static_cast<uint16_t>(c.count - drop);
        c.start = static_cast<uint16_t>(c.start + 4 * drop);
      }
    }
  } else {
    eighth = 0;
    for (int i = 0; i < kTaCells; ++i) {
      undraw_signal(i);
      cells[i].count = 0;
      cells[i].start = target;
    }
    scr_pos = target;
  }
  ta_draw_win_pos();
}

void process_signal(const srch_rec_type& rec, int slot) {
  if (slot < 0 || slot >= kTaCells) return;
  ta_cell_type& c = cells[slot];
  if (c.count == 0) c.start = scr_pos;
  const int n = rec.count;
  const int width = 8 * ta_opt.scr_wide;
  const int rel0 = rel(static_cast<uint16_t>(rec.win_end - 4 * n), scr_pos);  // first value
  // First and last record values inside the window, the first rounded up: rel0 = -10 gives ia = 3,
  // at position 2. When nothing falls inside, ib ends below ia and m is 0.
  int ia = rel0 >= 0 ? 0 : (-rel0 + 3) / 4;
  int ib = std::min(n - 1, rel0 > width - 1 ? -1 : (width - 1 - rel0) / 4);
  ib = std::min(ib, ia + kTaAveMax - 1);
  const int m = ib >= ia ? ib - ia + 1 : 0;
  const int urel = rel0 + 4 * ia;          // the used range's start from the window start
  const int srel = rel(c.start, scr_pos);  // the stored range's
  // Old averages are realigned in a separate array because the shift can go either way, and
  // writing in place could overwrite values still to be read.
  uint32_t next[kTaAveMax];
  const bool overlap = c.count > 0 && m > 0 && srel < urel + 4 * m && urel < srel + 4 * c.count;
  if (!overlap) {
    std::fill(next, next + m, 0u);
  } else {
    // Value j of the used range is stored value j + k.
    const int diff = urel - srel;
    // Rounds down for both signs, where plain division would round towards zero: a diff of 6 gives
    // 1 and -6 gives -2.
    const int k = diff >= 0 ? diff / 4 : -((-diff + 3) / 4);
    for (int j = 0; j < m; ++j) {
      const int src = j + k;
      next[j] = (src >= 0 && src < c.count) ? c.ave[src] : 0;
    }
  }
  const int sh = ta_opt.ave_shift;
  for (int j = 0; j < m; ++j) {
    const uint64_t e = srch_rec_energy(rec, static_cast<uint16_t>(ia + j));
    const uint64_t a = next[j];
    // A stored 0 means no average yet, so the new energy is taken whole. Otherwise, with shift 3,
    // an average of 100 and a new energy of 180 give (7 * 100 + 180) / 8 = 110, all held times
    // 256. The 64-bit operands keep the weighted sum from overflowing.
    c.ave[j] =
        static_cast<uint32_t>(a == 0 ? 256 * e : (((uint64_t{1} << sh) - 1) * a + 256 * e) >> sh);
  }
  c.count = static_cast<uint16_t>(m);
  c.start = m > 0 ? static_cast<uint16_t>(scr_pos + urel) : scr_pos;
  c.correction = static_cast<uint16_t>(
      fast_log(static_cast<uint16_t>(rec.noncoh_count + 1)) +
      2 * fast_log(static_cast<uint16_t>(srch_rec_gain(rec) * rec.integ_len * 4)));
  draw_signal(slot);
}

void new_grid_scale(uint16_t new_scale) {
  ta_opt.scale = new_scale;
  // Must precede the drawing: it replaces an unsupported scale by 1 and recomputes scr_wide.
  ta_check_options();
  for (ta_cell_type& c : cells) {
    c.count = 0;
    c.start = scr_pos;
  }
  ta_area(80, 68, 472, 392, 0);
  ta_area(68, 402, 500, 420, 0);
  ta_draw_scale_text();
  draw_grid();
}

// True means the cell now owns buf; on false the caller still has to free it.
bool ta_searcher(ta_buf_type* buf, const srch_rec_type& rec) {
  if (rec.count == 0) return false;
  const int slot = update_create_cell(rec.pilot);
  if (slot < 0) return false;
  ta_cell_type& c = cells[slot];
  // A cell holds one buffer at most, so the 15 cells can tie up no more than 15 of the 17.
  if (c.buf != nullptr && c.buf != buf) ta_buf_free(c.buf);
  c.buf = buf;
  if (++srch_records % 5 == 0) draw_grid();
  c.age = kTaAgeFull;
  age_cells();
  update_time_disp(rec.stamp);
  const uint32_t hi = qw_lo(rec.stamp) >> 16;
  check_win_pos(rec, slot, static_cast<uint16_t>(hi));
  process_signal(rec, slot);
  return true;
}

void ta_record(ta_buf_type* buf, size_t avail) {
  const uint8_t* rec = buf->data + kTaRecOffset;
  // Keeps the record readers within the data array whatever length the caller passes.
  avail = std::min(avail, kTaBufBytes - kTaRecOffset);
  srch_rec_type s;
  fing_rec_type f;
  if (srch_rec_read(rec, avail, s)) {
    if (!ta_searcher(buf, s)) ta_buf_free(buf);
    return;
  }
  if (fing_rec_read(rec, avail, f)) draw_fingers(f);
  ta_buf_free(buf);
}

// ---------------------------------------------------------------- statistics

bool ta_se_convert(const uint8_t* rsp, size_t n) {
  // 13 bytes cover the highest one read, rsp[12] in the frame counters. Only the fields of the
  // current chart kind are updated; the rest keep their old values.
  if (rsp == nullptr || n < 13 || rsp[0] != kCmdSignalInfo) return false;
  ta_stats_type& st = ta_stat;
  const uint8_t b2 = rsp[2];
  const int8_t adj_raw = static_cast<int8_t>(b2);
  switch (ta_opt.do_graph) {
    case 1: {
      st.se_adj = static_cast<int16_t>(std::clamp(-(adj_raw / 2), -64, 64));
      const uint16_t model = get_kv_model();
      const bool pcn = rf_mode == 2;
      const uint8_t g = rsp[1];
      double rx;
      int low = -100;
      if (model == 1) {
        rx = static_cast<int>(g) * 50 / 132 - 105;
      } else if (model == 2) {
        rx = g * -0.588 - 15.0;
      } else if (model >= 3 && model <= 5) {
        rx = static_cast<int8_t>(g) / 3.0 - (pcn ? 66.248 : 63.248);
        low = pcn ? -109 : -106;
      } else {
        rx = -10.0 - g * 0.5666666666666667;
      }
      st.se_rx = static_cast<int16_t>(std::clamp(static_cast<int>(rx), low, 33));
      // 127 stands for no transmit level: se_tx becomes -200, below the -100 floor of computed
      // levels.
      if (b2 == 127) {
        st.se_tx = -200;
        st.tx_status = 0;
      } else {
        int k = 73;
        if (twohund_mw) {
          k = 76;
        } else if (pcn) {
          k = model == 4 ? 76 : 80;
        }
        // With se_adj 10, se_rx -80 and k 73 the level is 10 + 80 - 73 = 17.
        st.se_tx = static_cast<int16_t>(std::clamp(st.se_adj - st.se_rx - k, -100, 33));
        st.tx_status = 1;
      }
      return true;
    }
    case 2: {
      // Reverses the scale: 1 to 4 become 4 to 1, 0 stays 0 and anything larger becomes 5.
      auto level = [](uint8_t r) -> uint8_t {
        return r == 0 ? 0 : r > 4 ? 5 : static_cast<uint8_t>(5 - r);
      };
      st.voc_tx = level(rsp[3]);
      st.voc_rx = level(rsp[4]);
      return true;
    }
    default: {
      st.tx_status = b2 != 127;
      auto u32 = [&](int o) {
        return uint32_t{rsp[o]} | uint32_t{rsp[o + 1]} << 8 | uint32_t{rsp[o + 2]} << 16 |
               uint32_t{rsp[o + 3]} << 24;
      };
      st.frames_err = u32(5);
      st.frames_total = u32(9);
      return true;
    }
  }
}

void ta_power_step() {
  ta_stats_type& st = ta_stat;
  st.sum_tx += st.se_tx;
  st.sum_rx += st.se_rx;
  st.sum_adj += st.se_adj;
  // A bin holds the plain sum of 100 steps; ta_power_averages does the division, so no fraction is
  // lost here.
  if (++st.sum_steps < 100) return;
  st.bin_tx[st.bin_next] = st.sum_tx;
  st.bin_rx[st.bin_next] = st.sum_rx;
  st.bin_adj[st.bin_next] = st.sum_adj;
  st.bin_next = (st.bin_next + 1) % kTaPwrBins;
  st.bins_filled = std::min(st.bins_filled + 1, kTaPwrBins);
  st.sum_tx = st.sum_rx = st.sum_adj = 0;
  st.sum_steps = 0;
}

bool ta_power_averages(int* tx, int* rx, int* adj) {
  const ta_stats_type& st = ta_stat;
  const int n = 1 << ta_opt.ave_pwr_shift;
  if (st.bins_filled < n) return false;
  int32_t t = 0, r = 0, a = 0;
  for (int i = 1; i <= n; ++i) {
    // Walks back from the newest bin; adding kTaPwrBins keeps the index from going negative, so
    // with bin_next 1 the second bin back is 63.
    const int b = (st.bin_next - i + kTaPwrBins) % kTaPwrBins;
    t += st.bin_tx[b];
    r += st.bin_rx[b];
    a += st.bin_adj[b];
  }
  *tx = t / 100 / n;
  *rx = r / 100 / n;
  *adj = a / 100 / n;
  return true;
}

void ta_fer_step() {
  ta_stats_type& st = ta_stat;
  if (++st.fer_steps < 20 || st.frames_total == 0) return;
  // Without new frames fer_steps is not reset, so the next step tries again instead of waiting
  // another 20.
  if (st.frames_total != st.last_total) {
    st.fer_err[st.fer_next] = st.frames_err - st.last_err;
    st.fer_tot[st.fer_next] = st.frames_total - st.last_total;
    st.fer_next = (st.fer_next + 1) % kTaFerBins;
    st.last_err = st.frames_err;
    st.last_total = st.frames_total;
    st.fer_steps = 0;
  }
  uint32_t e = 0, t = 0;
  for (int i = 0; i < kTaFerBins; ++i) {
    e += st.fer_err[i];
    t += st.fer_tot[i];
  }
  if (t != 0)
    st.fer_percent = static_cast<uint16_t>(std::min<uint32_t>(e * 200000u / (t * 100u), 0xFFFF));
}

void ta_parms_packet(uint16_t width, uint8_t neighbours, uint8_t* out) {
  // Both masks have the active and candidate bits; 0xF800 also includes the neighbour bit 0x0800.
  // Mask and width go out low byte first.
  const uint16_t mask = neighbours ? 0xF800 : 0xC000;
  out[0] = kCmdTaParms;
  out[1] = static_cast<uint8_t>(mask);
  out[2] = static_cast<uint8_t>(mask >> 8);
  out[3] = static_cast<uint8_t>(width);
  out[4] = static_cast<uint8_t>(width >> 8);
}

// Assembles the three screen tables from the catalogue and from the fields
// that other modules add.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "screen/kv_field.h"

namespace {

// Each limit counts real entries. The arrays below are one element longer, so a table filled to
// its limit still has room for its end marker.
constexpr int kMaxStatics = 512;
constexpr int kMaxVarys = 512;
constexpr int kMaxEdits = 256;
constexpr int kMaxAdded = 16;

// One registration. The pointers are kept as given and the lists are read again at each rebuild,
// so lists and fields must outlive the tables. Any of the three may be null; the others end at a
// null pointer, a null field or a null text.
struct added_lists {
  scr_field_type* const* varys;
  const scr_edit_type* edits;
  const scr_static_type* statics;
};
// Kept apart from the finished tables, because a rebuild starts from zero and has to replay every
// registration.
std::array<added_lists, kMaxAdded> added{};
int added_count = 0;

std::array<scr_static_type, kMaxStatics + 1> statics_all{};
std::array<scr_field_type*, kMaxVarys + 1> varys_all{};
std::array<scr_edit_type, kMaxEdits + 1> edits_all{};
// False while the arrays do not reflect the catalogue plus all registrations; field_tables
// assembles them only then.
bool built = false;

// The catalogue is fixed at build time, plus what modules add at start-up:
// a table that does not fit is a programming error, found at the first start.
[[noreturn]] void table_full(const char* which) {
  std::fprintf(stderr, "kv: the %s screen table is full\n", which);
  std::abort();
}

// The counter is both the number of entries and the next free index. The check comes before the
// write, so the last entry lands at index kMaxStatics - 1 and index kMaxStatics is left for the
// end marker.
void put_static(int& n, const scr_static_type& s) {
  if (n >= kMaxStatics) table_full("static text");
  statics_all[n++] = s;
}

// Stores the address, not a copy, so the table refers to the live field object.
void put_vary(int& v, scr_field_type* f) {
  if (v >= kMaxVarys) table_full("varying field");
  varys_all[v++] = f;
}

void put_edit(int& e, const scr_edit_type& entry) {
  if (e >= kMaxEdits) table_full("edit field");
  edits_all[e++] = entry;
}

// clang-format off
scr_field_type* const kVarys[] = {
    // Every screen.
    &fld_log_pct, &fld_log_state, &fld_time,
    // Screen 1.
    &fld_com_pkts, &fld_com_errs, &fld_bad_pkts, &fld_timeouts, &fld_mobile_msgs,
    // Screen 2.
    &fld_version,
    // Screen 3.
    &fld_msg_log, &fld_msg_total, &fld_msg_dropped, &fld_msg_level,
    // Screen 4.
    &fld_log_used, &fld_log_total,
    // Screen 21.
    &fld_cmd_display,
    // Screens 6 and 16.
    &stat_f.software, &stat_f.version_dir, &stat_f.compiled, &stat_f.released, &stat_f.scm,
    &stat_f.slot_cycle, &stat_f.cai, &stat_f.model, &stat_f.voc, &stat_f.id, &stat_f.decod,
    &stat_f.inter, &stat_f.demod, &stat_f.esn, &stat_f.analog_num, &stat_f.digital_num,
    &stat_f.phone_state, &stat_f.mode, &stat_f.entry, &stat_f.sid, &stat_f.chn, &stat_f.state,
    &stat_f.cell, &stat_f.code, &stat_f.frames, &stat_f.nid, &stat_f.locaid, &stat_f.rssi,
    &stat_f.analog_power, &stat_f.word_syncs, &stat_f.corrected, &stat_f.bad_frames,
    &stat_f.link_status,
    &stat_cam_f.software, &stat_cam_f.esn, &stat_cam_f.mode, &stat_cam_f.state,
    &stat_cam_f.frames, &stat_cam_f.chn, &stat_cam_f.code, &stat_cam_f.cell,
    &fld_gauge[0], &fld_gauge[1], &fld_gauge[2], &fld_gauge[3], &fld_gauge[4], &fld_gauge[5],
    &fld_gauge[6], &fld_gauge[7], &fld_gauge[8],
    &fld_gauge_cam[0], &fld_gauge_cam[1], &fld_gauge_cam[2], &fld_gauge_cam[3],
    &fld_gauge_cam[4], &fld_gauge_cam[5], &fld_gauge_cam[6], &fld_gauge_cam[7],
    &fld_gauge_cam[8],
};
// clang-format on

// Screen 1 neighbours: windows in columns, port addresses beside their values.
void add_main_edits(int& n) {
  scr_field_type* w1 = &fld_window[0];
  scr_field_type* w2 = &fld_window[1];
  scr_field_type* w3 = &fld_window[2];
  scr_field_type* w4 = &fld_window[3];
  scr_field_type* w5 = &fld_window[4];
  scr_field_type* w6 = &fld_window[5];
  scr_field_type* w7 = &fld_window[6];
  scr_field_type* s1 = &fld_subwindow[0];
  scr_field_type* s2 = &fld_subwindow[1];
  scr_field_type* pc = &fld_pc_window;
  scr_field_type* nv = &fld_nv_window;
  scr_field_type* voc = &fld_voc_window;
  auto* pa = fld_port_addr;
  auto* pv = fld_port_val;
  // Each entry: the field, then its neighbours up, down, left and right.
  put_edit(n, {w1, nullptr, s1, nullptr, w2});
  put_edit(n, {s1, w1, s2, nullptr, w3});
  put_edit(n, {s2, s1, nullptr, nullptr, w4});
  put_edit(n, {w2, nullptr, w3, w1, w5});
  // Links need not be symmetric: w2 and w3 both lead right to w5, but w5 leads left only to w2.
  put_edit(n, {w3, w2, w4, s1, w5});
  put_edit(n, {w4, w3, nullptr, s2, w6});
  put_edit(n, {w5, nullptr, w6, w2, w7});
  put_edit(n, {w6, w5, nullptr, w4, nv});
  put_edit(n, {w7, nullptr, pc, w5, &pa[0]});
  put_edit(n, {pc, w7, nv, w5, &pa[2]});
  put_edit(n, {nv, pc, nullptr, w6, voc});
  // Address and value columns run in parallel. The first pair has nothing above it and the last
  // pair leads down to voc from both columns; the conditions also keep the pointers inside the
  // arrays.
  for (int i = 0; i < kPortPairs; ++i) {
    scr_field_type* up_a = i > 0 ? &pa[i - 1] : nullptr;
    scr_field_type* down_a = i < kPortPairs - 1 ? &pa[i + 1] : voc;
    scr_field_type* up_v = i > 0 ? &pv[i - 1] : nullptr;
    scr_field_type* down_v = i < kPortPairs - 1 ? &pv[i + 1] : voc;
    // Pairs 0 and 1 lead left to w7 and the rest to pc, which matches the way in: w7 leads right
    // to pair 0 and pc to pair 2.
    put_edit(n, {&pa[i], up_a, down_a, i < 2 ? w7 : pc, &pv[i]});
    put_edit(n, {&pv[i], up_v, down_v, &pa[i], nullptr});
  }
  // A field has a single way up, so voc returns to the address column even when it was reached
  // from the value column.
  put_edit(n, {voc, &pa[kPortPairs - 1], nullptr, nv, nullptr});
}

// Screen 4 neighbours: down through the mask, bits 0-15, bits 16-22; right
// from the low bits to the high column, left back.
void add_log_edits(int& n) {
  scr_field_type* b = fld_log_bit;
  put_edit(n, {&fld_log_mask, nullptr, &b[0], &b[16], nullptr});
  for (int i = 0; i < kLogBits; ++i) {
    // Bits 0 and 16 are the tops of their columns, so both lead up to the mask instead of to the
    // bit before them.
    scr_field_type* up = i == 0 ? &fld_log_mask : i == 16 ? &fld_log_mask : &b[i - 1];
    // Down does not stop at the foot of the low column: bit 15 continues at bit 16, though up from
    // bit 16 goes to the mask.
    scr_field_type* down = i == kLogBits - 1 ? nullptr : &b[i + 1];
    scr_field_type* left = i >= 16 ? &b[i - 16] : nullptr;
    // Bits 0-6 have a partner 16 higher: bit 3 leads right to bit 19, which leads left to bit 3.
    // Bits 7-15 have none and go to bit 16, so from bit 9 right and then left ends at bit 0. The
    // partner of bit 6 is bit 22, so kLogBits must be at least 23.
    scr_field_type* right = i >= 16 ? nullptr : i <= 6 ? &b[i + 16] : &b[16];
    put_edit(n, {&b[i], up, down, left, right});
  }
}

// Screen 22: up and down through the mask and the 16 bits.
void add_dipsw_edits(int& n) {
  scr_field_type* b = fld_dipsw_bit;
  // The mask lives in the same array, one place behind the last bit, so the array needs kDipswBits
  // + 1 elements.
  scr_field_type* mask = &fld_dipsw_bit[kDipswBits];
  for (int i = 0; i < kDipswBits; ++i) {
    put_edit(n, {&b[i], i == 0 ? mask : &b[i - 1], i == kDipswBits - 1 ? nullptr : &b[i + 1],
                 nullptr, nullptr});
  }
  put_edit(n, {mask, nullptr, &b[0], nullptr, nullptr});
}

// N is deduced from the array, so a change in its size needs no edit here. The loop variable must
// stay a reference: the address of a copy would dangle after each pass.
template <size_t N>
void put_all(int& v, scr_field_type (&fields)[N]) {
  for (scr_field_type& f : fields) put_vary(v, &f);
}

}  // namespace

// Before the first build this only records the lists, and field_tables picks them up later. After
// it, the tables are reassembled at once. A null list adds nothing; a registration beyond
// kMaxAdded ends the program.
void field_tables_add(scr_field_type* const* varys, const scr_edit_type* edits,
                      const scr_static_type* statics) {
  if (added_count >= kMaxAdded) table_full("added");
  added[added_count++] = {varys, edits, statics};
  // The arrays are rebuilt in place: an engine that already holds them sees
  // the additions at once.
  if (built) {
    // Must be cleared before the call, since field_tables does no work while it is true.
    built = false;
    field_tables();
  }
}

// The first call assembles the tables; later calls return the same three pointers without work.
// Each part is filled from index 0 in a fixed order and closed with an empty entry, which is how
// readers find the end, as no count is returned.
field_tables_type field_tables() {
  if (!built) {
    extern bool field_text_lines_built;
    // The message lines are blank after field_build_text_lines, so the flag keeps a rebuild from
    // running it again and losing the text they hold.
    if (!field_text_lines_built) field_build_text_lines();
    int n = 0;
    // Catalogue parts come with a count and need no end marker of their own, unlike the lists that
    // modules add.
    auto put_statics = [&n](const scr_static_type* s, size_t count) {
      for (size_t i = 0; i < count; ++i) put_static(n, s[i]);
    };
    size_t count = 0;
    const scr_static_type* s = field_frame_statics(&count);
    put_statics(s, count);
    s = field_screen_statics(&count);
    put_statics(s, count);
    s = field_stat_statics(&count);
    put_statics(s, count);
    s = field_mark_statics(&count);
    put_statics(s, count);
    // Additions follow the catalogue in order of registration, so a later one goes behind those
    // already there.
    for (int a = 0; a < added_count; ++a) {
      for (const scr_static_type* p = added[a].statics; p && p->text; ++p) put_static(n, *p);
    }
    // A null text ends the table. It has to be written on every build, because a longer table
    // overwrites the previous marker.
    statics_all[n] = {0, 0, 0, 0, nullptr};

    int v = 0;
    for (scr_field_type* f : kVarys) put_vary(v, f);
    put_all(v, msg_line_fields);
    put_all(v, script_line_fields);
    for (scr_field_type* f : {&fld_mark_mode, &fld_mark_state, &fld_mark_rate, &fld_mark_bit_errs,
                              &fld_mark_total, &fld_mark_bad, &fld_mark_err_rate}) {
      put_vary(v, f);
    }
    put_all(v, fld_mark_cell);
    put_all(v, fld_mark_row_count);
    put_all(v, fld_mark_row_rate);
    put_all(v, fld_mux1_fwd);
    put_all(v, fld_mux1_rev);
    put_all(v, fld_layer2);
    put_all(v, fld_page);
    put_all(v, fld_acc);
    put_vary(v, &fld_sys_time);
    put_all(v, fld_mux2_fwd);
    put_all(v, fld_mux2_rev);
    for (int a = 0; a < added_count; ++a) {
      // The list holds pointers, so its end is a null element; the test of p itself covers a
      // registration without fields.
      for (scr_field_type* const* p = added[a].varys; p && *p; ++p) put_vary(v, *p);
    }
    varys_all[v] = nullptr;

    int e = 0;
    add_main_edits(e);
    add_log_edits(e);
    add_dipsw_edits(e);
    // These three have no neighbours, but only an entry here makes them part of the edit table.
    put_edit(e, {&fld_cmd_line, nullptr, nullptr, nullptr, nullptr});
    put_edit(e, {&fld_log_name, nullptr, nullptr, nullptr, nullptr});
    put_edit(e, {&fld_ta_options, nullptr, nullptr, nullptr, nullptr});
    for (int a = 0; a < added_count; ++a) {
      for (const scr_edit_type* p = added[a].edits; p && p->field; ++p) put_edit(e, *p);
    }
    edits_all[e] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // Set last, once all three end markers are in place.
    built = true;
  }
  return {statics_all.data(), varys_all.data(), edits_all.data()};
}

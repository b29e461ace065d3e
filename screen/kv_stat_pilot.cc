// The gauge at the right edge of the status screens and the pilot list of
// their lower right panel, drawn straight into the cell array while a status
// screen is shown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_log2.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"
#include "screen/kv_stat.h"

// Entries 0 to neighs - 1 of pilots are in use; the rest hold leftovers and must not be read.
uint16_t neighs = 0;

namespace {

constexpr int kGaugeCol = 75;
// The rows of the five scale labels. They are the same in both modes, but the labels change sides,
// so each switch blanks the old side.
constexpr int kScaleRows[5] = {6, 10, 14, 18, 22};
// Each is the colour of kFingerColour with the bright bit 0x08 added.
constexpr uint8_t kFingerAttr[3] = {0x0C, 0x0B, 0x0D};
// Kept below 8, because draw_finger_gauge also uses these as background colours in the upper half
// of an attribute.
constexpr uint8_t kFingerColour[3] = {4, 3, 5};
constexpr int kLevels = 32;
constexpr int kAnalogTopRow = 5, kAnalogBottomRow = 21;

// The gauge's mode: -1 not drawn yet, 0 analog, 1 CDMA.
int gauge_mode = -1;
int rssi_row = -1;  // the analog marker's row, -1 none
// The colour at each level, 0 where no finger stands.
uint8_t level_colour[kLevels] = {};
// The level each finger took last, so that the next record can clear it; -1 before the first.
int finger_level[3] = {-1, -1, -1};

struct pilot_entry {
  int16_t pn;     // -1 for the catch-all entry
  uint16_t cell;  // index into the cell name table
  // Set to 80 when a searcher record names the entry, then lowered by one in each do_stat_fing
  // call.
  uint16_t age;
  int32_t energy;   // averaged energy x 256
  uint16_t member;  // pilot word & 0xC800 as last shown
};
// Must not be less than the larger result of list_size, which is the one cap take_searcher checks.
constexpr int kPilotMax = 22;
pilot_entry pilots[kPilotMax];
struct mark_pos {
  int col = -1, row = -1;
};
mark_pos finger_mark[3];

bool status_shown() { return cur_scrn_g == kScrStatus || cur_scrn_g == kScrStatusCam; }

// Away from the status screens nothing is drawn, while the list and the levels go on being updated
// by the callers.
void put(int col, int row, uint8_t ch, uint8_t attr) {
  if (status_shown()) scr_put(col, row, ch, attr);
}
void draw(int col, int row, uint8_t attr, const char* text) {
  for (; *text; ++text) put(col++, row, static_cast<uint8_t>(*text), attr);
}

// Applies fn to the matching fields of both screens so that they stay alike. fn is a plain
// function pointer, so the lambdas passed here can't capture anything.
void gauge_fields(void (*fn)(scr_field_type& f, int i)) {
  for (int i = 0; i < kGaugeTexts; ++i) {
    fn(fld_gauge[i], i);
    fn(fld_gauge_cam[i], i);
  }
}

// Text 0 is the title, 1 to 3 belong to the fingers and 4 to 8 are the scale. The scale moves to
// the left side; "0" starts at column 73 and the others at 71, so all end in the same column.
void gauge_to_cdma() {
  for (int r = 5; r <= 20; ++r) put(kGaugeCol, r, ' ', 0x07);
  for (int r : kScaleRows) put(78, r, ' ', 0x07);
  constexpr const char* kScale[5] = {"0", "-10", "-20", "-30", "-40"};
  std::strcpy(gauge_txt[0], "Fingers");
  for (int i = 0; i < 5; ++i) std::strcpy(gauge_txt[4 + i], kScale[i]);
  gauge_fields([](scr_field_type& f, int i) {
    if (i == 0)
      f.vattr = 0x0F;
    else if (i <= 3)
      f.vattr = kFingerAttr[i - 1];
    else
      f.vcol = i == 4 ? 73 : 71, f.vattr = 0x0A;
  });
  // The marker's cell now belongs to the finger gauge, so the next analog reading must not blank
  // it.
  rssi_row = -1;
}

void gauge_to_analog() {
  draw(71, 3, 0x07, "       ");
  for (int r = 5; r <= 21; ++r) put(kGaugeCol, r, ' ', 0x07);  // the foot at row 22 stays
  for (int r : kScaleRows) draw(71, r, 0x07, "   ");
  constexpr const char* kScale[5] = {"8", "6", "4", "2", "0"};
  std::strcpy(gauge_txt[0], "FM RSSI");
  for (int i = 0; i < 5; ++i) std::strcpy(gauge_txt[4 + i], kScale[i]);
  gauge_fields([](scr_field_type& f, int i) {
    if (i == 0)
      f.vattr = 0x0F;
    else if (i <= 3)
      f.vattr = 0x00;
    else
      f.vcol = 78, f.vattr = 0x0A;
  });
  // The two are reset together, since finger_level points into level_colour; otherwise old fingers
  // would reappear after the return to digital mode.
  std::fill(std::begin(level_colour), std::end(level_colour), 0);
  std::fill(std::begin(finger_level), std::end(finger_level), -1);
}

void draw_finger_gauge() {
  for (int k = 0; k < kLevels / 2; ++k) {
    // Character 0xDC fills the lower half of a cell, so one cell shows two levels: the even one as
    // background, the odd one as foreground. Level 5 is the lower half of row 8.
    const uint8_t attr = static_cast<uint8_t>(level_colour[2 * k] << 4 | level_colour[2 * k + 1]);
    put(kGaugeCol, 6 + k, 0xDC, attr);
  }
}

// Pilot list geometry for the current mode.
int list_size() { return stat_camera ? 18 : 22; }
// The list has two columns of this length. In normal mode entry 12 is past the first 11, so it
// stands at column 54, row 12.
int column_len() { return stat_camera ? 9 : 11; }
int first_row() { return stat_camera ? 13 : 11; }
int entry_col(int i) { return i < column_len() ? 38 : 54; }
int entry_row(int i) { return first_row() + i % column_len(); }

void draw_mark(int i) {
  const int c = entry_col(i), r = entry_row(i);
  // The sign needs an exact match: a pilot with none of the three bits, or with several, gets a
  // blank.
  switch (pilots[i].member) {
    case 0x0800:
      put(c, r, '!', 0x0E);
      break;
    case 0x4000:
      put(c, r, '+', 0x0B);
      break;
    case 0x8000:
      put(c, r, 0xFE, 0x0C);
      break;
    default:
      put(c, r, ' ', 0x07);
      break;
  }
}

void draw_energy(int i) {
  const int c = entry_col(i) + 6, r = entry_row(i);
  char text[16];
  std::memset(text, ' ', 4);
  // The stored average is scaled by 256 and shown negated: 2560 appears as -10.
  const auto v = static_cast<int16_t>(-(pilots[i].energy / 256));
  char* end = fmt(text, 4 | kFmtSigned, 4, static_cast<uintptr_t>(static_cast<uint16_t>(v)));
  // Short numbers keep the blanks set above, up to four characters, so that they cover a longer
  // number drawn before.
  if (end < text + 4) end = text + 4;
  *end = '\0';
  draw(c, r, static_cast<uint8_t>(pn[pilots[i].cell].colour), text);
}

// One entry is 14 cells wide: the sign, four of name, a blank, four of energy and four blanks.
// Finger marks stand in the last three, so a redraw wipes them until the next finger record.
void draw_entry(int i) {
  const int c = entry_col(i), r = entry_row(i);
  draw_mark(i);
  char name[5];
  std::snprintf(name, sizeof name, "%-4.4s", pn[pilots[i].cell].name);
  draw(c + 1, r, static_cast<uint8_t>(pn[pilots[i].cell].colour), name);
  put(c + 5, r, ' ', 0x07);
  draw_energy(i);
  draw(c + 10, r, 0x07, "    ");
}

void blank_entry_row(int i) { draw(entry_col(i), entry_row(i), 0x07, "              "); }

// Every entry ages by one; those whose age runs out leave the list.
void age_entries() {
  // i stays put after a removal, because the next entry has moved into its place and has still to
  // age.
  for (int i = 0; i < neighs;) {
    if (--pilots[i].age != 0) {
      ++i;
      continue;
    }
    for (int j = i; j + 1 < neighs; ++j) {
      pilots[j] = pilots[j + 1];
      draw_entry(j);
    }
    --neighs;
    blank_entry_row(neighs);
  }
}

int find_entry(int16_t pn_value) {
  for (int i = 0; i < neighs; ++i) {
    if (pilots[i].pn == pn_value) return i;
  }
  return -1;
}

void take_searcher(const srch_rec_type& s) {
  int16_t pn_value = static_cast<int16_t>(s.pilot & kSrchPilotPnMask);
  const cell_name_type* cell = kv_cell_find(pn_value);
  // Sharing PN -1 gathers unknown and remaining-set pilots in a single entry. It also keeps the
  // null cell from being dereferenced in the next line.
  if (cell == nullptr || (s.pilot & kSrchPilotRemaining)) pn_value = -1;
  const cell_name_type& entry = pn_value == -1 ? kv_cell_catch_all() : *cell;
  const auto cell_index = static_cast<uint16_t>(&entry - pn);
  const uint16_t member = s.pilot & (kSrchPilotActive | kSrchPilotCandidate | kSrchPilotNeighbour);
  const int32_t power = 256 * int32_t{srch_pwr(s)};
  const int i = find_entry(pn_value);
  if (i >= 0) {
    pilots[i].age = 80;
    // A running average with one eighth for the new value: 10 dB followed by a reading of 18 gives
    // (7 * 10 + 18) / 8 = 11.
    pilots[i].energy = (7 * pilots[i].energy + power) / 8;
    draw_energy(i);
    if (pilots[i].member != member) {
      pilots[i].member = member;
      draw_mark(i);
    }
    return;
  }
  // With the list full, a new pilot is dropped until an older one has aged out.
  if (neighs >= list_size()) return;
  pilots[neighs] = {pn_value, cell_index, 80, power, member};
  draw_entry(neighs);
  ++neighs;
}

void take_fingers(const fing_rec_type& f) {
  // The gauge: 32 levels, two a row.
  if (digital_mode) {
    for (int k = 0; k < kFingCount; ++k) {
      if (finger_level[k] >= 0) level_colour[finger_level[k]] = 0;
      // A stronger finger gets a lower level and so a higher row. Zero energy goes straight to the
      // bottom level, without taking its logarithm.
      const int level = f.energy[k] == 0 ? kLevels - 1 : (245 - fast_log(f.energy[k])) / 10;
      finger_level[k] = std::clamp(level, 0, kLevels - 1);
    }
    // A second pass, so that clearing one finger's old level can't wipe another's new one. Where
    // two share a level, the later finger's colour shows.
    for (int k = 0; k < kFingCount; ++k) level_colour[finger_level[k]] = kFingerColour[k];
    draw_finger_gauge();
  }
  // The finger marks of the pilot list. A mark that stays where it was is
  // not blanked first: the cells would change for nothing and have the
  // screen repainted.
  for (int k = 0; k < kFingCount; ++k) {
    mark_pos now;
    const int i =
        f.energy[k] == 0 ? -1 : find_entry(static_cast<int16_t>(f.pn[k] & kSrchPilotPnMask));
    // The catch-all entry has PN -1 and gets no marks. Finger k has its own column, so several
    // fingers on one pilot stand side by side.
    if (i >= 0 && pilots[i].pn >= 0) now = {entry_col(i) + 11 + k, entry_row(i)};
    const mark_pos was = finger_mark[k];
    if (was.col >= 0 && (was.col != now.col || was.row != now.row))
      put(was.col, was.row, ' ', 0x07);
    finger_mark[k] = now;
    if (now.col >= 0)
      put(now.col, now.row, static_cast<uint8_t>('1' + k),
          static_cast<uint8_t>(kFingerColour[k] | 0x08));
  }
}

}  // namespace

void disp_fm_rssi_graph(uint16_t rssi) {
  // In digital mode this only switches the gauge over; take_fingers draws the levels.
  if (digital_mode) {
    if (gauge_mode != 1) gauge_to_cdma();
    gauge_mode = 1;
    return;
  }
  if (gauge_mode != 0) gauge_to_analog();
  gauge_mode = 0;
  if (rssi_row >= 0) put(kGaugeCol, rssi_row, ' ', 0x07);
  // Kept inside the gauge: a value from the handset may be far out of range.
  const int row = 23 - 2 * ((int{rssi} + 16) / 32);
  rssi_row = std::clamp(row, kAnalogTopRow, kAnalogBottomRow);
  put(kGaugeCol, rssi_row, 0xDC, 0x0E);
}

int16_t srch_pwr(const srch_rec_type& rec) {
  const uint16_t m = srch_rec_peak(rec);
  const auto product = static_cast<uint16_t>(srch_rec_gain(rec) * rec.integ_len * 4);
  // Logarithms turn the products and the division by the peak into sums. For gain 4, length 8,
  // count 3 and peak 100 this is 48 + 2 * 168 - 160 - 141 = 83, and 83 / 8 gives 10.
  const int sum = int{fast_log(static_cast<uint16_t>(rec.noncoh_count + 1))} +
                  2 * int{fast_log(product)} - int{fast_log(m)} - 141;
  return static_cast<int16_t>(sum / 8);
}

void do_stat_fing(const fing_rec_type* fing, const srch_rec_type* srch) {
  // Camera mode holds 18 entries instead of 22; those beyond are cut before anything indexes the
  // shorter list.
  neighs = static_cast<uint16_t>(std::min<int>(neighs, list_size()));
  // The searcher record goes first so that a finger can find an entry added in the same call.
  // Ageing comes last and happens even when both arguments are null.
  if (srch) take_searcher(*srch);
  if (fing) take_fingers(*fing);
  age_entries();
}

void stat_clear_neighs() {
  neighs = 0;
  // Forgotten along with the entries, so that a later finger record does not blank cells at the
  // old places.
  for (auto& m : finger_mark) m = {};
}

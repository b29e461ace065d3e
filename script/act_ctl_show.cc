// The result lines of GET_SCREEN, PHONE_STATE, PILOT_SETS and TIMESTAMP. Each
// reads only the response bytes that arrived: a field past them is left out,
// record counts are cut to the records present, and an answer cut short ends
// with the bad-length line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "nv/kv_clk.h"
#include "nv/kv_qw.h"
#include "script/act_all.h"
#include "script/act_ctl.h"
#include "script/ctl_link.h"
#include "script/kvscript.h"

namespace {

// GET_SCREEN layouts by model (packet byte numbers).
struct screen_layout {
  // chars and blink_chars each start a block of rows * cols characters. annunc, blink_annunc and
  // blink_rate are 16-bit fields, and rssi is one byte.
  uint16_t model;
  uint8_t rows, cols;
  uint8_t chars, annunc, blink_chars, blink_annunc, rssi, blink_rate;
};
// One byte is skipped after the first character block but none after the blinking one. For model 0
// the 2 * 8 characters fill bytes 2 to 17 and annunc is at 19; the blinking ones fill 21 to 36 and
// blink_annunc is at 37.
constexpr screen_layout kLayouts[] = {
    // model rows cols chars ann blink bann rssi rate
    {0, 2, 8, 2, 19, 21, 37, 39, 41},      // mobile and kv_lite
    {1, 4, 10, 2, 43, 45, 85, 87, 89},     // portable
    {4, 4, 12, 2, 51, 53, 101, 103, 105},  // rowan
};

// Indexed by the low seven bits of the state byte. phone_state_show takes the bound from the
// table's own size, so the order of the names matters but their number is not repeated elsewhere.
constexpr const char* kAnalogStates[] = {
    "No Service        ",        "Analog Initialization    ", "Analog Idle              ",
    "Analog Voice channel init", "Analog Waiting for Order ", "Analog Waiting for Answer",
    "Analog Conversation      ", "Analog Release           ", "Analog System Access     ",
};
constexpr const char* kCdmaStates[] = {
    "No Service               ", "CDMA Initialization      ", "CDMA Idle                ",
    "CDMA Voice channel init  ", "CDMA Waiting for Order   ", "CDMA Waiting for Answer  ",
    "CDMA Conversation        ", "CDMA Release             ", "CDMA Update Overhead Info",
    "CDMA Origination Attempt ", "CDMA Page Response       ", "CDMA Order/Msg Response  ",
    "CDMA Registration Access ", "CDMA Message Transmission",
};

void result(const char* text) { script_disp(text, kColResult); }

// One display row: the characters received of it, control characters as blanks.
void show_row(const uint8_t* packet, size_t length, size_t at, size_t cols) {
  if (at >= length) return;
  // The zero fill terminates the row at whatever length it gets. This holds while cols is at most
  // 15; the widest layout has 12.
  char text[16] = {};
  const size_t n = std::min(cols, length - at);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = packet[at + i];
    text[i] = c < 0x20 ? ' ' : static_cast<char>(c);
  }
  script_disp(text, 2);
}

void show_hex16(const char* label, const uint8_t* packet, size_t length, size_t at) {
  // Both bytes must have arrived, or the line is left out. Adding to at, rather than subtracting
  // from the unsigned length, avoids a wrap on very short answers.
  if (at + 2 > length) return;
  char text[48];
  snprintf(text, sizeof text, "%s%04X", label,
           unsigned{LeView(packet, length).u16(at).value_or(0)});
  result(text);
}

// Writes v right-aligned in width columns at text + at (no terminator).
void put_num(char* text, size_t at, int width, unsigned v) {
  // width is a minimum, so a value of 12345 in a width of 4 takes five columns. That still ends
  // before the strength, which starts six columns after the PN.
  char num[12];
  snprintf(num, sizeof num, "%*u", width, v);
  memcpy(text + at, num, strlen(num));
}

void show_increment(const uint8_t* packet, size_t length) {
  char text[40];
  snprintf(text, sizeof text, "Remaining Set Pilot Inc: %4u",
           unsigned{LeView(packet, length).u16(1).value_or(0)});
  result(text);
}

}  // namespace

void get_screen_show(uint16_t model, const uint8_t* packet, size_t length) {
  const screen_layout* l = nullptr;
  for (const auto& row : kLayouts) {
    if (row.model == model) l = &row;
  }
  // A model without a layout shows nothing at all.
  if (l == nullptr) return;
  char text[48];
  if (length > 1) result(packet[1] != 0 ? "Backlight ON" : "Backlight OFF");
  result("SCREEN:");
  for (size_t r = 0; r < l->rows; ++r) show_row(packet, length, l->chars + r * l->cols, l->cols);
  show_hex16("Annunciators : ", packet, length, l->annunc);
  result("BLINK SCREEN:");
  for (size_t r = 0; r < l->rows; ++r) {
    show_row(packet, length, l->blink_chars + r * l->cols, l->cols);
  }
  show_hex16("Blink Annunciators : ", packet, length, l->blink_annunc);
  if (l->rssi < length) {
    snprintf(text, sizeof text, "RSSI : %02X", unsigned{packet[l->rssi]});
    result(text);
  }
  // The blink rate is the last field of each layout, so an answer that holds it holds the rest
  // too. One bad-length line here therefore covers every field left out above.
  if (l->blink_rate + 2u <= length) {
    snprintf(text, sizeof text, "Blink Rate : %04u",
             unsigned{LeView(packet, length).u16(l->blink_rate).value_or(0)});
    result(text);
  } else {
    act_show_short();
  }
}

void phone_state_show(const uint8_t* packet, size_t length) {
  if (length < 2) {
    act_show_short();
    return;
  }
  char text[64];
  // Bit 7 selects the CDMA table and the other bits index it: 0x82 is CDMA state 2, "CDMA Idle".
  // 0x0C is analog state 12, past the nine names, so it is shown as "0C (Analog)".
  const uint8_t state = packet[1] & 0x7F;
  const bool cdma = (packet[1] & 0x80) != 0;
  const size_t count = cdma ? std::size(kCdmaStates) : std::size(kAnalogStates);
  if (state < count) {
    snprintf(text, sizeof text, "Current Phone State: %s",
             cdma ? kCdmaStates[state] : kAnalogStates[state]);
  } else {
    snprintf(text, sizeof text, "Current Phone State: %02X %s", unsigned{state},
             cdma ? "(CDMA)" : "(Analog)");
  }
  result(text);
  if (length < 4) {
    act_show_short();
    return;
  }
  snprintf(text, sizeof text, "Event Count: %5u",
           unsigned{LeView(packet, length).u16(2).value_or(0)});
  result(text);
}

void pilot_sets_show(const uint8_t* packet, size_t length) {
  constexpr size_t kFirst = 6, kRecord = 4, kRoom = 32, kNeighRows = 10;
  // Records present: those wholly inside the response and the 32 places.
  const size_t present = length > kFirst ? std::min(kRoom, (length - kFirst) / kRecord) : 0;
  const LeView v(packet, length);
  // The counts the handset gave, and what of them the records present hold.
  const size_t said[3] = {v.u8(3).value_or(0), v.u8(4).value_or(0), v.u8(5).value_or(0)};
  // The three sets lie one after another in the records, and each is cut to what the earlier ones
  // left, so no subtraction can go below zero. Counts of 4, 0 and 200 with 32 records give 4, 0
  // and 28.
  const size_t active = std::min(said[0], present);
  const size_t cand = std::min(said[1], present - active);
  const size_t neigh = std::min(said[2], present - active - cand);
  auto pn = [&](size_t rec) { return v.u16(kFirst + rec * kRecord).value_or(0); };
  auto strength = [&](size_t rec) { return v.u16(kFirst + rec * kRecord + 2).value_or(0); };

  script_disp("Active Set       Candidate Set    Neighbor Set", kColHelp);
  char head[80] = "PN    Strength   PN    Strength   PN    Strength";
  // Neighbours past the tenth go into a fourth pair of columns, so that pair is headed only when
  // it is used.
  if (neigh > kNeighRows) strcat(head, "   PN    Strength");
  script_disp(head, kColHelp);
  // Only the first ten neighbours can add rows. Neighbour i + 10 is placed beside neighbour i, on
  // a row that already exists.
  const size_t rows = std::max({active, cand, std::min(neigh, kNeighRows)});
  for (size_t i = 0; i < rows; ++i) {
    char text[75];
    memset(text, ' ', 74);
    text[74] = '\0';
    auto put = [&](size_t col, size_t rec) {
      put_num(text, col, 4, pn(rec));
      put_num(text, col + 6, 5, strength(rec));
    };
    if (i < active) put(0, i);
    if (i < cand) put(17, active + i);
    if (i < std::min(neigh, kNeighRows)) put(34, active + cand + i);
    if (i + kNeighRows < neigh) put(51, active + cand + kNeighRows + i);
    result(text);
  }
  if (length >= 3) show_increment(packet, length);
  // The records the counts call for (at most the 32 places) must all be here.
  const size_t wanted = std::min(kRoom, said[0] + said[1] + said[2]);
  // An answer too short to hold the counts reads them as 0 and so wants no records; the test on
  // length catches that case.
  if (length < kFirst || present < wanted) act_show_short();
}

void timestamp_show(const uint8_t* packet, size_t length) {
  if (length < 9) {
    act_show_short();
    return;
  }
  qword t = qw_from_bytes(packet + 1);
  // The first division leaves units of 1/1600 s. The second leaves whole seconds in t and returns
  // the odd units in r. Since 1000 / 1600 is 5 / 8, r = 801 gives 500 ms and the largest r, 1599,
  // gives 999.
  qw_div(t, t, 32768);
  const uint16_t r = qw_div(t, t, 1600);
  char date[18];
  char text[48];
  clk_fmt(qw_lo(t), date);
  date[17] = '\0';
  snprintf(text, sizeof text, "TIMESTAMP:  %s.%03u", date, unsigned{r} * 5u / 8u);
  result(text);
}

// The status screens: 6 (normal) and 16 (camera mode, the upper rows seen
// through). The values are filled by the status polling.
#include <array>

#include "screen/kv_field.h"
#include "screen/kv_field_util.h"

using field_util::field;
using field_util::value;

// The fields point at these buffers, so a new value is written into the buffer in place. Each size
// includes the terminating zero: this one takes five characters.
char stat_software_txt[6] = "";
char stat_version_dir_txt[9] = "";
char stat_compiled_txt[18] = "";
char stat_released_txt[18] = "";
char stat_scm_txt[9] = "";
char stat_voc_txt[6] = "";
char stat_analog_txt[16] = "";
char stat_digital_txt[16] = "";
// Preset with trailing blanks; there is room for 25 characters and the zero.
char stat_phone_state_txt[26] = "Unknown                  ";
char stat_mode_txt[8] = "       ";
char stat_entry_txt[21] = "";
char stat_state_txt[15] = "";
char stat_cell_txt[9] = "";
char stat_frames_txt[6] = "";
// Up to 40 characters, which from column 39 reach column 78.
char stat_link_txt[41] = "";

namespace {
// Fixes the screen number for the table below. With data left out the field holds its own number,
// starting at 0; text fields pass the address of their buffer.
scr_field_type s6(uint8_t lc, uint8_t lr, uint8_t la, const char* label, uint8_t vc, uint8_t vr,
                  uint8_t va, uint16_t type, uintptr_t data = 0) {
  return field(kScrStatus, lc, lr, la, label, vc, vr, va, type, data);
}
scr_field_type s16(uint8_t lc, uint8_t lr, uint8_t la, const char* label, uint8_t vc, uint8_t vr,
                   uint8_t va, uint16_t type, uintptr_t data = 0) {
  return field(kScrStatusCam, lc, lr, la, label, vc, vr, va, type, data);
}
}  // namespace

// The entries are matched to the members of stat_fields by position. All members have the same
// type, so swapped entries would still compile and put values under the wrong labels; change both
// lists together.
stat_fields stat_f = {
    s6(3, 3, 0x1E, "Software  :", 16, 3, 0x1F, kFtStr, scr_ptr(stat_software_txt)),
    value(kScrStatus, 25, 3, 0x1F, kFtStr, scr_ptr(stat_version_dir_txt)),
    s6(3, 4, 0x1E, "Compiled  :", 16, 4, 0x1F, kFtStr, scr_ptr(stat_compiled_txt)),
    s6(3, 5, 0x1E, "Released  :", 16, 5, 0x1F, kFtStr, scr_ptr(stat_released_txt)),
    s6(3, 6, 0x1A, "SCM       :", 16, 6, 0x1F, kFtStr, scr_ptr(stat_scm_txt)),
    s6(3, 7, 0x1A, "Slot Cycle:", 16, 7, 0x1F, kFtDec8),
    s6(3, 8, 0x1A, "CAI:", 8, 8, 0x1F, kFtDec8),
    s6(12, 8, 0x1A, "Model:", 18, 8, 0x1F, kFtDec8),
    s6(23, 7, 0x1A, "VOC:", 28, 7, 0x1F, kFtStr, scr_ptr(stat_voc_txt)),
    s6(23, 8, 0x1A, "ID :", 28, 8, 0x1F, kFtHex8),
    s6(3, 9, 0x1B, "Decod:", 10, 9, 0x1F, kFtHex8),
    s6(13, 9, 0x1B, "Inter:", 20, 9, 0x1F, kFtHex8),
    s6(23, 9, 0x1B, "Demod:", 30, 9, 0x1F, kFtHex8),
    s6(38, 3, 0x4E, "Mobile ESN :", 53, 3, 0x4F, kFtHex32),
    s6(38, 4, 0x4E, "Analog  #  :", 53, 4, 0x4F, kFtStr, scr_ptr(stat_analog_txt)),
    s6(38, 5, 0x4E, "Digital #  :", 53, 5, 0x4F, kFtStr, scr_ptr(stat_digital_txt)),
    s6(38, 7, 0x4E, "Phone State :", 40, 8, 0x4F, kFtText, scr_ptr(stat_phone_state_txt)),
    s6(3, 12, 0x3A, "Mode :", 10, 12, 0x3F, kFtStr, scr_ptr(stat_mode_txt)),
    s6(3, 13, 0x3A, "Entry:", 10, 13, 0x3F, kFtStr, scr_ptr(stat_entry_txt)),
    s6(3, 14, 0x3A, "SID  :", 10, 14, 0x3F, kFtDec16),
    s6(21, 14, 0x3A, "Chn :", 27, 14, 0x3F, kFtDec16),
    s6(3, 15, 0x31, "State :", 11, 15, 0x3F, kFtStr, scr_ptr(stat_state_txt)),
    s6(3, 16, 0x31, "Cell  :", 11, 16, 0x3F, kFtStr, scr_ptr(stat_cell_txt)),
    s6(21, 16, 0x31, "Code:", 27, 16, 0x3F, kFtHex8),
    s6(3, 17, 0x31, "Frames:", 11, 17, 0x3F, kFtStr, scr_ptr(stat_frames_txt)),
    s6(21, 17, 0x31, "NID :", 27, 17, 0x3F, kFtHex16),
    s6(3, 18, 0x3E, "Locaid  :", 11, 18, 0x3F, kFtHex16),
    s6(21, 18, 0x3E, "RSSI:", 27, 18, 0x3F, kFtHex16),
    s6(3, 19, 0x3E, "Analog power          :", 27, 19, 0x3F, kFtHex8),
    s6(3, 20, 0x3E, "Word syncs            :", 27, 20, 0x3F, kFtHex16),
    s6(3, 21, 0x3E, "Corrected frames      :", 27, 21, 0x3F, kFtHex16),
    s6(3, 22, 0x3E, "Analog bad frames     :", 27, 22, 0x3F, kFtHex16),
    value(kScrStatus, 39, 23, 0x0F, kFtStr, scr_ptr(stat_link_txt)),
};

// The order must follow stat_cam_fields. The text fields share their buffers with screen 6, so one
// write serves both screens, but the ESN, channel and code are numbers held in each record and
// must be stored in stat_f and here separately.
stat_cam_fields stat_cam_f = {
    s16(3, 13, 0x1E, "Software:", 17, 13, 0x1F, kFtStr, scr_ptr(stat_software_txt)),
    s16(3, 14, 0x5E, "Mobile ESN:", 17, 14, 0x5F, kFtHex32),
    s16(3, 15, 0x5E, "Mode :", 17, 15, 0x5F, kFtStr, scr_ptr(stat_mode_txt)),
    s16(3, 16, 0x4E, "Mobile State:", 17, 16, 0x4F, kFtStr, scr_ptr(stat_state_txt)),
    s16(3, 17, 0x4E, "Frames:", 17, 17, 0x4F, kFtStr, scr_ptr(stat_frames_txt)),
    s16(4, 20, 0x2B, "Chn:", 10, 20, 0x2F, kFtDec16),
    s16(17, 20, 0x2B, "CODE:", 23, 20, 0x2F, kFtHex8),
    s16(3, 21, 0x2A, "Cell:", 10, 21, 0x2F, kFtStr, scr_ptr(stat_cell_txt)),
};

// The order must match kGauge, which gives the place and colour of the text with the same index.
char gauge_txt[kGaugeTexts][8] = {"Fingers", "1", "2", "3", "0", "-10", "-20", "-30", "-40"};

namespace {
// One place list serves both screens. The scale texts stand on rows 6, 10, 14, 18 and 22, so one
// row is 2.5 units of the scale.
struct gauge_place {
  uint8_t col, row, attr;
};
// clang-format off
constexpr gauge_place kGauge[kGaugeTexts] = {
    {71, 3, 0x0F}, {72, 4, 0x0C}, {74, 4, 0x0B}, {76, 4, 0x0D}, {73, 6, 0x0A},
    {71, 10, 0x0A}, {71, 14, 0x0A}, {71, 18, 0x0A}, {71, 22, 0x0A},
};
// clang-format on
scr_field_type gauge(uint8_t scrn, int i) {
  // Each screen has its own field record, but both point at the same text, so a change to
  // gauge_txt[i] reaches the two of them.
  return value(scrn, kGauge[i].col, kGauge[i].row, kGauge[i].attr, kFtStr, scr_ptr(gauge_txt[i]));
}
}  // namespace

scr_field_type fld_gauge[kGaugeTexts] = {
    gauge(kScrStatus, 0), gauge(kScrStatus, 1), gauge(kScrStatus, 2),
    gauge(kScrStatus, 3), gauge(kScrStatus, 4), gauge(kScrStatus, 5),
    gauge(kScrStatus, 6), gauge(kScrStatus, 7), gauge(kScrStatus, 8),
};
scr_field_type fld_gauge_cam[kGaugeTexts] = {
    gauge(kScrStatusCam, 0), gauge(kScrStatusCam, 1), gauge(kScrStatusCam, 2),
    gauge(kScrStatusCam, 3), gauge(kScrStatusCam, 4), gauge(kScrStatusCam, 5),
    gauge(kScrStatusCam, 6), gauge(kScrStatusCam, 7), gauge(kScrStatusCam, 8),
};

// The panels: half-block boxes with drop shadows, and the finger gauge.
namespace {

// The left panel is 32 wide from column 2, so it ends at column 33 and its shadow falls on column
// 34.
constexpr auto kLeftTop = field_util::fill<32>(0xDC);
constexpr auto kLeftSide = field_util::run<32>(0xDD, ' ', 0xDE);
// One character wider than the panel, so that the bottom row also reaches below the shadow column
// at 34.
constexpr auto kShadowBottom = field_util::run<33>(0xDF, 0xDC, 0xDC);
constexpr auto kRightTop = field_util::fill<33>(0xDC);
constexpr auto kRightSide = field_util::run<33>(0xDD, ' ', 0xDE);
constexpr auto kSplitSide = [] {
  auto t = field_util::run<33>(0xDD, ' ', 0xDE);
  // The panel starts at column 37, so index 15 puts the divider on screen column 52. If the panel
  // is moved, the 37 here has to change with it.
  t.s[52 - 37] = static_cast<char>(0xB3);
  return t;
}();
constexpr auto kShadow = field_util::fill<1>(0xDB);
// The three gauge texts have the same width, columns 74 to 76. In the tick and side texts the
// middle is blank, which leaves column 75 free between the edges.
constexpr auto kGaugeTick = field_util::run<3>(0xB6, ' ', 0xC7);
constexpr auto kGaugeSide = field_util::run<3>(0xBA, ' ', 0xBA);
constexpr auto kGaugeFoot = field_util::run<3>(0xD0, 0xC4, 0xD0);

// An upper bound: the code below fills 129 entries and then the terminator. The table is built
// during compilation, so writing past the end would stop the build.
constexpr int kStatStatics = 140;

// One left panel: top edge, sides, a shadow column and a shadow row; the
// attribute of each row comes from band(row).
template <typename Band>
constexpr void left_panel(std::array<scr_static_type, kStatStatics>& t, int& n, uint8_t scrn,
                          uint8_t top, uint8_t bottom, Band band) {
  // For top 2 and bottom 10 this adds 16 entries: the top edge, two for each of the rows 3 to 9,
  // and the bottom row. n is advanced for the caller, so the next call goes on behind them.
  t[n++] = {scrn, 2, top, band(top), kLeftTop.s};
  for (uint8_t r = static_cast<uint8_t>(top + 1); r < bottom; ++r) {
    t[n++] = {scrn, 2, r, band(r), kLeftSide.s};
    // The shadow column starts one row below the top edge, which makes the shadow look offset from
    // the box.
    t[n++] = {scrn, 34, r, 0x08, kShadow.s};
  }
  // The bottom row has a fixed attribute and does not ask band, since it joins the panel's lower
  // edge to its shadow.
  t[n++] = {scrn, 2, bottom, 0x78, kShadowBottom.s};
}

constexpr void finger_gauge(std::array<scr_static_type, kStatStatics>& t, int& n, uint8_t scrn) {
  for (uint8_t r = 6; r < 22; ++r) {
    // Ticks fall on rows 6, 10, 14 and 18, level with the scale texts 0 to -30; the foot on row 22
    // is level with -40.
    t[n++] = {scrn, 74, r, 0x07, (r - 6) % 4 == 0 ? kGaugeTick.s : kGaugeSide.s};
  }
  t[n++] = {scrn, 74, 22, 0x07, kGaugeFoot.s};
}

constexpr std::array<scr_static_type, kStatStatics> make_stat_statics() {
  std::array<scr_static_type, kStatStatics> t{};
  int n = 0;
  // Screen 6.
  left_panel(t, n, kScrStatus, 2, 10, [](uint8_t) -> uint8_t { return 0x17; });
  left_panel(t, n, kScrStatus, 11, 23, [](uint8_t) -> uint8_t { return 0x37; });
  t[n++] = {kScrStatus, 37, 2, 0x47, kRightTop.s};
  // The right panel changes look after row 9: the upper rows are plain with attribute 0x47, and
  // rows 10 to 22 have the divider and attribute 0x07.
  for (uint8_t r = 3; r <= 9; ++r) t[n++] = {kScrStatus, 37, r, 0x47, kRightSide.s};
  for (uint8_t r = 10; r <= 22; ++r) t[n++] = {kScrStatus, 37, r, 0x07, kSplitSide.s};
  finger_gauge(t, n, kScrStatus);
  // Screen 16: the lower panels of screen 6, the left one banded.
  left_panel(t, n, kScrStatusCam, 12, 23, [](uint8_t r) -> uint8_t {
    // The bands change on the same rows as the fields of stat_cam_f and use their background
    // colours: row 13 has 0x17 under a 0x1E label, row 14 has 0x57 under 0x5E, row 16 has 0x47
    // under 0x4E, and row 20 has 0x27 under 0x2B.
    return r <= 13 ? 0x17 : r <= 15 ? 0x57 : r <= 18 ? 0x47 : 0x27;
  });
  // Entered after the panel, whose blank side text covers the same columns of row 19.
  t[n++] = {kScrStatusCam, 3, 19, 0x2B, "Channels"};
  for (uint8_t r = 12; r <= 22; ++r) t[n++] = {kScrStatusCam, 37, r, 0x07, kSplitSide.s};
  finger_gauge(t, n, kScrStatusCam);
  // The entry with the null text ends the list and must stay the last one written.
  t[n] = {0, 0, 0, 0, nullptr};
  return t;
}

// Built at compile time, so it is complete before any start-up code runs and does not depend on
// the order in which source files are initialised.
constexpr auto kStatStaticsTab = make_stat_statics();

}  // namespace

const scr_static_type* field_stat_statics(size_t* n) {
  // Counts up to the null text, so *n becomes 129 without the terminator. The table has static
  // storage, and the returned pointer stays valid for the whole run.
  size_t i = 0;
  while (kStatStaticsTab[i].text) ++i;
  *n = i;
  return kStatStaticsTab.data();
}

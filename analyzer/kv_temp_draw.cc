// Everything the analyzer puts on the graphics screen. Items are drawn
// incrementally: a changed item is drawn again in colour 0 at its old place,
// then in its colour at the new one. Graph coordinates are those of normal
// mode; camera mode draws them at half size in the lower left quarter.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analyzer/kv_log2.h"
#include "analyzer/kv_temp.h"
#include "nv/kv_clk.h"
#include "platform/gfx_font.h"
#include "screen/kv_scr.h"

namespace {

constexpr const char* kFontNormal = "t'Helv'h16w16b";
constexpr const char* kFontCamera = "t'Helv'h4w4b";
constexpr const char* kFontDate = "t'Helv'h18w18b";

bool cam() { return ta_opt.camera != 0; }

// Takes screen coordinates as they are; the camera transform is the caller's business.
void raw_line(int x0, int y0, int x1, int y1, int colour) {
  ta_fb.set_colour(colour);
  ta_fb.line(x0, y0, x1, y1);
}

// A trace segment: never thickened in normal mode, twice in camera mode.
void trace_line(int x0, int y0, int x1, int y1, int colour) {
  if (!cam()) {
    raw_line(x0, y0, x1, y1, colour);
    return;
  }
  x0 /= 2, x1 /= 2, y0 = y0 / 2 + 240, y1 = y1 / 2 + 240;
  raw_line(x0, y0, x1, y1, colour);
  // An erase comes through here too, so it covers the old pixels only if camera and vcr are as
  // they were when the segment was drawn.
  if (ta_opt.vcr) raw_line(x0 + 1, y0, x1 + 1, y1, colour);
}

// Text in screen coordinates; doubled one pixel lower with vcr.
void screen_text(int x, int y, int colour, const char* text) {
  // The font is whichever was selected last, so callers must have chosen it before they get here.
  ta_fb.set_colour(colour);
  gfx_text(ta_fb, x, y, text);
  if (ta_opt.vcr) gfx_text(ta_fb, x, y + 1, text);
}

// Several drawing functions select no font and rely on this one being in force. Code that picks
// another font has to call this before it returns, or later erases would not match the glyphs on
// the screen.
void layout_font() { gfx_font_select(cam() ? kFontCamera : kFontNormal); }

// A text item that remembers what it shows, so that a change erases it.
struct text_item {
  int x, y;
  // Empty means nothing is on the screen. Setting shown[0] to 0 without drawing tells the item
  // that its area has been wiped, so the next show skips the erase.
  char shown[32];
  bool screen;  // screen coordinates, no camera transform
  void show(const char* text, int colour) {
    if (shown[0] != '\0') draw(shown, 0);
    // The copy is what gets drawn, so a text cut to 31 characters is also erased exactly as it
    // appeared. The argument must not point into shown itself.
    std::snprintf(shown, sizeof shown, "%s", text);
    draw(shown, colour);
  }
  void draw(const char* text, int colour) const {
    if (screen) {
      screen_text(x, y, colour, text);
    } else {
      ta_text(x, y, colour, text);
    }
  }
};

text_item speed_txt{120, 50, "", false};
text_item scale_num{70, 430, "", false};
text_item neigh_txt{305, 430, "", false};
text_item ave_txt{600, 430, "", false};
text_item log_txt{20, 20, "", false};
text_item winpos_txt{254, 402, "", false};
// An empty first string marks a row with nothing drawn. Eight bytes are enough for three digits or
// a name of four characters.
char cell_txt[kTaCells][2][8];  // PN digits and name as drawn
char date_shown[24];
bool date_known = false;
// The stamp bits that update_time_disp compares to decide whether the date needs drawing again;
// they mean something only while date_known is set.
uint16_t date_word = 0;

struct finger_mark {
  bool drawn;
  int x, row;
  int legend;  // list row of the legend mark, or -1
};
finger_mark fingers[kFingCount];
int bar_row = 388;

// A finger is an upright of 32 pixels with a crossbar whose height tells the index. Finger 2 at
// row 300 runs from 300 up to 268 with its bar at 280.
void stick(int i, int x, int row, int colour) {
  ta_line(x, row, x, row - 32, colour);
  const int bar = row - 32 + 6 * i;
  ta_line(x - 8, bar, x + 8, bar, colour);
}

// The small copy of a finger's stick beside the pilot list, one column of 15 pixels for each
// index. Finger 1 stands at x 607 with its bar 5 rows below r.
void legend(int i, int r, int colour) {
  const int x = 592 + 15 * i;
  ta_line(x, r, x, r + 10, colour);
  ta_line(588 + 15 * i, r + 5 * i, 596 + 15 * i, r + 5 * i, colour);
}

// The emblem, a picture of this program's own: a searcher profile with three
// peaks over a baseline, in a framed dark box, with "kv" beside it.
uint8_t emblem[40][152];
void build_emblem() {
  for (auto& row : emblem) std::memset(row, 1, sizeof row);
  for (int x = 0; x < 152; ++x) emblem[0][x] = emblem[39][x] = 11;
  for (int y = 0; y < 40; ++y) emblem[y][0] = emblem[y][151] = 11;
  const int peaks[3][3] = {{30, 28, 14}, {62, 18, 12}, {86, 10, 10}};  // centre, height, colour
  for (int x = 4; x < 110; ++x) {
    // Columns that no peak reaches keep this two pixel baseline in colour 7.
    int h = 2;
    int colour = 7;
    for (const auto& p : peaks) {
      const int d = std::abs(x - p[0]);
      // A peak loses 3 rows for each column away from its centre. The one of height 28 is still 4
      // high at distance 8 and falls below the baseline at 9, so it is 17 columns wide.
      const int ph = p[1] - d * 3;
      if (ph > h) {
        h = ph;
        colour = p[2];
      }
    }
    // Columns grow upwards from row 35, and the topmost pixel gets colour 15 as an outline.
    for (int y = 0; y < h; ++y) emblem[35 - y][x] = static_cast<uint8_t>(y == h - 1 ? 15 : colour);
  }
  // "kv" as blocks, 3 x 3 pixels a dot.
  static const char* const kv[5] = {"X..X.X...X", "X.X..X...X", "XX...X...X", "X.X...X.X.",
                                    "X..X...X.."};
  // Dots are 4 pixels apart but 3 wide, which leaves a gap of one pixel. The last one ends at
  // column 148, inside the frame at 151.
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 10; ++c) {
      if (kv[r][c] != 'X') continue;
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) emblem[10 + r * 4 + dy][110 + c * 4 + dx] = 14;
      }
    }
  }
}

// Strip chart state.
int chart_cur = 0, chart_target = 0;
bool chart_known = false;
// The count at the last ta_chart_advance, from which the next call works out how many columns to
// move.
uint16_t chart_count = 0;
// Zero stands for no rate, and chart_step then draws no connecting line from it.
int voc_prev_rx = 0, voc_prev_tx = 0;
int pwr_round_steps = 0;
// These are in screen coordinates because the charts stay at the same place in both modes;
// show_power_averages fills in the positions.
text_item ave_tx_txt{0, 0, "", true}, ave_rx_txt{0, 0, "", true}, ave_adj_txt{0, 0, "", true};

}  // namespace

// ---------------------------------------------------------------- primitives

void ta_line(int x0, int y0, int x1, int y1, int colour) {
  if (!cam()) {
    raw_line(x0, y0, x1, y1, colour);
    if (ta_opt.vcr) raw_line(x0, y0 + 1, x1, y1 + 1, colour);
    return;
  }
  x0 /= 2, x1 /= 2, y0 = y0 / 2 + 240, y1 = y1 / 2 + 240;
  raw_line(x0, y0, x1, y1, colour);
  // Doubled both to the right and downwards, so that upright and level lines alike become thicker.
  if (ta_opt.vcr) {
    raw_line(x0 + 1, y0, x1 + 1, y1, colour);
    raw_line(x0, y0 + 1, x1, y1 + 1, colour);
  }
}

void ta_area(int x0, int y0, int x1, int y1, int colour) {
  if (cam()) x0 /= 2, x1 /= 2, y0 = y0 / 2 + 240, y1 = y1 / 2 + 240;
  ta_fb.set_colour(colour);
  ta_fb.rect(x0, y0, x1, y1, true);
}

void ta_text(int x, int y, int colour, const char* text) {
  // Two pixels further left and up than ta_line would put the same point: (200, 430) becomes (98,
  // 453).
  if (cam()) x = x / 2 - 2, y = y / 2 + 238;
  screen_text(x, y, colour, text);
}

void ta_draw_emblem(int x, int y) {
  // The corner belongs to the frame and is 11 once the picture is built, so a zero there means it
  // has yet to be made.
  if (emblem[0][0] == 0) build_emblem();
  ta_fb.put_image(x, y, 152, 40, &emblem[0][0]);
}

// ---------------------------------------------------------------- layout

void ta_draw_speed(int speed, bool known) {
  char buf[16];
  if (known) {
    std::snprintf(buf, sizeof buf, "%4d", speed);
  } else {
    std::snprintf(buf, sizeof buf, "N/A");
  }
  // Colour 12 starts at 89; an unknown speed stays in colour 7 whatever number was passed.
  speed_txt.show(buf, known && speed >= 89 ? 12 : 7);
}

void ta_draw_averaging() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3d", 1 << ta_opt.ave_shift);
  ave_txt.show(buf, 7);
}

void ta_draw_neighbors() { neigh_txt.show(ta_opt.draw_neighs ? "Yes" : "No", 7); }

void ta_draw_log_state(bool on) { log_txt.show(on ? "Log On" : "Log Off", 15); }

// Column 272 is halfway between the grid's edges at 80 and 464, and the line sticks out beyond the
// grid at both ends.
void ta_draw_centre_line() { ta_line(272, 397, 272, 58, 8); }

void ta_draw_static() {
  // What the items remember is dropped without an erase, so the screen has to be blank when this
  // is called. Otherwise old text would stay underneath the new.
  for (text_item* t : {&speed_txt, &scale_num, &neigh_txt, &ave_txt, &log_txt, &winpos_txt})
    t->shown[0] = '\0';
  std::memset(cell_txt, 0, sizeof cell_txt);
  date_known = false;
  date_shown[0] = '\0';
  layout_font();
  ta_text(80, 50, 13, "kph: ");
  ta_draw_speed(0, false);
  // Each label sits 8 rows above the grid row it names: "0" at 60 for row 68, "-40" at 380 for row
  // 388. Ten dB are therefore 80 rows.
  static const struct {
    int x, y;
    const char* t;
  } axis[] = {{20, 60, "dB"},   {20, 380, "dB"},  {68, 60, "0"},   {52, 140, "-10"},
              {52, 220, "-20"}, {52, 300, "-30"}, {52, 380, "-40"}};
  for (const auto& a : axis) ta_text(a.x, a.y, 7, a.t);
  // The four letters and the line at row 227 form the fraction Ec over Io.
  ta_text(20, 200, 12, "E");
  ta_text(28, 210, 12, "C");
  ta_text(22, 230, 12, "I");
  ta_text(26, 241, 12, "o");
  ta_line(15, 227, 45, 227, 12);
  ta_text(15, 430, 14, "Scale: ");
  ta_text(80, 430, 14, "  X");
  ta_text(200, 430, 14, "Neighbors: ");
  ta_text(500, 430, 14, "Averaging: ");
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", ta_opt.scale);
  scale_num.show(buf, 7);
  ta_draw_neighbors();
  ta_draw_averaging();
  ta_text(180, 40, 15, ext_str);
  // The frame: (1,1)-(638,450), in camera mode (0,240)-(319,465).
  ta_line(1, 1, 638, 1, 11);
  ta_line(1, 450, 638, 450, 11);
  ta_line(1, 1, 1, 450, 11);
  ta_line(638, 1, 638, 450, 11);
}

void ta_draw_scale_text() {
  layout_font();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d", ta_opt.scale);
  scale_num.show(buf, 7);
  // The ends of the axis as seen from the centre line. Half the graph is 192 pixels and a chip
  // takes 16 at scale 1, so the ends are 12 chips away, or 24 at scale 2.
  std::snprintf(buf, sizeof buf, "%3d", -12 * ta_opt.scale);
  ta_text(68, 402, 11, buf);
  std::snprintf(buf, sizeof buf, "%d", 12 * ta_opt.scale);
  ta_text(455, 402, 11, buf);
  ta_text(485, 402, 11, " Chips");
  // If the old text were kept, ta_draw_win_pos would find the position unchanged and return
  // without drawing it.
  winpos_txt.shown[0] = '\0';  // its area was erased
  ta_draw_win_pos();
}

void ta_draw_win_pos() {
  char buf[8];
  // The middle of the window, since it spans 8 * scr_wide positions. The cast wraps it: start FFF0
  // with scr_wide 24 gives 0050.
  std::snprintf(buf, sizeof buf, "%04X", static_cast<uint16_t>(scr_pos + 4 * ta_opt.scr_wide));
  if (std::strcmp(buf, winpos_txt.shown) == 0) return;
  winpos_txt.show(buf, 10);
}

// Repairs the grid where traces and sticks were drawn over it. Only the part from ta_top_row down
// is done, the highest row reported since the last call.
void draw_grid() {
  const int top = std::max<int>(68, ta_top_row);
  const int step = cam() ? 32 : 16;
  for (int x = 80; x <= 464; x += step) ta_line(x, top, x, 388, 8);
  // Counting up from 388 keeps the lines on the same rows whatever top is. With top 300 and step
  // 16 they are 388, 372 and so on to 308.
  for (int y = 388; y >= top; y -= step) ta_line(80, y, 464, y, 8);
  // Back to the lowest row, so that the next drawing can only raise it.
  ta_top_row = 387;
}

// ---------------------------------------------------------------- traces

namespace {
// The trace as a polyline: value j at x0 + 8 j / scale. Points right of the
// graph (after the window moved left) are left out.
void trace(const ta_cell_type& c, int x0, int colour) {
  // The scale is read now and not kept with the trace, so an erase hits the old pixels only if the
  // scale is still that of the drawing. Undraw before changing it, or clear the screen.
  const int sc = ta_opt.scale;
  auto x_of = [&](int j) { return x0 + 8 * j / sc; };
  for (int j = 0; j < c.drawn_count; ++j) {
    if (x_of(j) > 466) break;
    if (j == 0) {
      // A lone value has no neighbour to be joined to, so it is drawn as a point.
      if (c.drawn_count == 1) trace_line(x_of(0), c.drawn_y[0], x_of(0), c.drawn_y[0], colour);
      continue;
    }
    trace_line(x_of(j - 1), c.drawn_y[j - 1], x_of(j), c.drawn_y[j], colour);
  }
}
}  // namespace

void undraw_signal(int slot) {
  if (slot < 0 || slot >= kTaCells) return;
  ta_cell_type& c = cells[slot];
  trace(c, c.drawn_x0, 0);
  // With no values left a second undraw does nothing.
  c.drawn_count = 0;
}

void draw_signal(int slot) {
  if (slot < 0 || slot >= kTaCells) return;
  ta_cell_type& c = cells[slot];
  // This must come before drawn_y, drawn_count and drawn_x0 are overwritten, because the erase
  // needs the old ones.
  undraw_signal(slot);
  const int n = std::min<int>(c.count, kTaAveMax);
  int top = 1000;
  for (int j = 0; j < n; ++j) {
    // The averages carry 8 fraction bits. They are capped at 16 bits rather than cut: 0x12345
    // would otherwise turn into 0x2345 and a strong signal would look weak. A larger logarithm
    // gives a smaller row, so strong values are higher up.
    int y = c.correction -
            fast_log(static_cast<uint16_t>(std::min<uint32_t>(c.ave[j] / 256, 0xFFFF))) - 73;
    // Never below botm; never above the top of the buffer (camera mode keeps
    // to its lower half).
    y = std::clamp(y, 0, static_cast<int>(ta_opt.botm));
    c.drawn_y[j] = static_cast<int16_t>(y);
    top = std::min(top, y);
  }
  // Each value at its own position: x = 80 + 2 (p - window start) / scale.
  // With the stored values beginning at the window start this is 80 + 8 j /
  // scale plus the drawing phase.
  const int off = static_cast<int16_t>(static_cast<uint16_t>(c.start - scr_pos));
  // The offset is a signed 16 bit difference, so it survives the wrap: start 0010 with the window
  // at FFF0 is 32 positions, x 144 at scale 1. A start 4 before the window gives 72.
  const int x0 = 80 + 2 * off / ta_opt.scale;
  c.drawn_count = static_cast<uint16_t>(n);
  c.drawn_x0 = static_cast<int16_t>(x0);  // where value 0 went, for the erase
  c.drawn_start = scr_pos;
  trace(c, x0, c.colour);
  // Tells draw_grid how far up this trace has covered the grid.
  if (n > 0 && top < ta_top_row) ta_top_row = static_cast<int16_t>(std::max(top, 68));
}

// ---------------------------------------------------------------- pilot list

void draw_cell_name(int slot, bool erase) {
  if (slot < 0 || slot >= kTaCells) return;
  const int y = 22 * slot + 70;
  layout_font();
  // The erase uses the remembered strings and not the cell, which may hold a different pilot by
  // now.
  if (cell_txt[slot][0][0] != '\0') {  // what is shown goes first
    ta_text(498, y, 0, cell_txt[slot][0]);
    ta_text(540, y, 0, cell_txt[slot][1]);
    cell_txt[slot][0][0] = cell_txt[slot][1][0] = '\0';
  }
  if (erase) return;
  const ta_cell_type& c = cells[slot];
  if (slot == kTaRemSlot) ta_area(496, y, 566, y + 14, 0);
  // The mask keeps the number within 511, so three digits always suffice.
  std::snprintf(cell_txt[slot][0], sizeof cell_txt[slot][0], "%03u", c.pn & 0x1FFu);
  // The precision stops the read after 4 characters, even if the name has no terminator.
  std::snprintf(cell_txt[slot][1], sizeof cell_txt[slot][1], "%.4s", c.name);
  ta_text(498, y, c.colour, cell_txt[slot][0]);
  ta_text(540, y, c.colour, cell_txt[slot][1]);
}

void draw_active(int slot) {
  if (slot < 0 || slot >= kTaCells) return;
  const int b = 22 * slot;
  const uint16_t s = cells[slot].set;
  // The box is cleared first, so marks of bits no longer set disappear. Marks of several bits are
  // laid over each other in the order below.
  ta_area(487, b + 73, 495, b + 83, 0);
  if (s & 0x8000) ta_area(487, b + 75, 495, b + 80, 4);
  if (s & 0x4000) {
    ta_line(491, b + 75, 491, b + 80, 3);
    ta_line(487, b + 77, 495, b + 77, 3);
  }
  // An exclamation mark two pixels wide; row b + 79 is the gap above its dot.
  if (s & 0x0800) {
    for (int x = 491; x <= 492; ++x) {
      ta_line(x, b + 73, x, b + 78, 14);
      ta_line(x, b + 80, x, b + 82, 14);
    }
  }
}

// ---------------------------------------------------------------- fingers

void ta_reset_fingers() {
  // A legend of -1 means none, as 0 would count as a row. With drawn set, the next draw_fingers
  // first draws a stick in colour 0 at column 100.
  for (finger_mark& f : fingers) f = {true, 100, 387, -1};
  bar_row = 388;
}

void draw_fingers(const fing_rec_type& rec) {
  const int sc = ta_opt.scale;
  uint32_t sum = 0;
  for (int i = 0; i < kFingCount; ++i) {
    finger_mark& f = fingers[i];
    // Unsigned on purpose: a finger just before the window gives a distance near 65535 and fails
    // the test below, while one beyond the wrap of the position still comes out right.
    const auto d = static_cast<uint16_t>(rec.pos[i] - scr_pos);
    const bool shown = d < 8 * ta_opt.scr_wide && rec.pn[i] <= 511;
    const int x = 80 + 2 * d / sc;
    // Zero energy goes straight to the bottom row without a logarithm. The limit of 100 keeps the
    // top of the stick, 32 rows higher, at or below the graph's upper edge at 68.
    const int row = rec.energy[i] == 0 ? 387 : std::clamp(313 - fast_log(rec.energy[i]), 100, 387);
    // Fingers outside the window count towards the sum as well.
    sum += rec.energy[i];
    if (f.drawn) stick(i, f.x, f.row, 0);
    f.drawn = shown;
    if (shown) {
      f.x = x;
      f.row = row;
      stick(i, x, row, 7);
      if (row - 32 < ta_top_row) ta_top_row = static_cast<int16_t>(std::max(row - 32, 68));
    }
    int r = -1;
    // Only a visible finger with energy gets a legend mark, at the first list row in use that has
    // its PN.
    if (shown && row != 387) {
      for (int s = 0; s < kTaCells; ++s) {
        if (cells[s].in_use && cells[s].pn == rec.pn[i]) {
          r = 22 * s + 70;
          break;
        }
      }
    }
    // The mark is touched only when its row changes.
    if (r != f.legend) {
      if (f.legend >= 0) legend(i, f.legend, 0);
      if (r >= 0) legend(i, r, 15);
      f.legend = r;
    }
  }
  const int row = sum == 0 ? 388 : 313 - fast_log(static_cast<uint16_t>(sum));
  // The cap of the old bar goes first, then only the difference is drawn. From row 300 to 320 the
  // bar shrinks and rows 300 to 320 are blanked; the other way round they are filled.
  ta_line(468, bar_row, 472, bar_row, 0);
  if (row > bar_row) ta_line(470, bar_row, 470, row, 0);
  if (row < bar_row) ta_line(470, bar_row, 470, row, 7);
  ta_line(468, row, 472, row, 7);
  bar_row = row;
}

// ---------------------------------------------------------------- date

void update_time_disp(const qword& stamp) {
  const uint16_t w1 = static_cast<uint16_t>(qw_lo(stamp) >> 16);
  // Dropping the low 5 bits ignores changes below bit 21 of the stamp. That is 64 units of the
  // 1600 in a second, so the date is looked at again about every 40 ms.
  if (date_known && (w1 >> 5) == (date_word >> 5)) return;
  date_word = w1;
  const uint64_t t = qw_value(stamp) / 32768;
  char text[24];
  clk_fmt(static_cast<uint32_t>(t / 1600), text);
  // The tenths are written from index 17, over whatever follows the first 17 characters. A
  // remainder of 1000 gives ".6".
  std::snprintf(text + 17, sizeof text - 17, ".%u", static_cast<unsigned>((t % 1600) / 160));
  // This has to precede the width measurement as well as the drawing, since both depend on the
  // font.
  gfx_font_select(kFontDate);
  const int x = 309, y = cam() ? 8 : 50;
  size_t i = 0;
  if (date_known) {
    while (text[i] != '\0' && text[i] == date_shown[i]) ++i;
  }
  char prefix[24];
  std::memcpy(prefix, text, i);
  prefix[i] = '\0';
  // The characters that stayed the same are left alone, and drawing starts behind them. When only
  // the tenths change, a single digit is redrawn, which avoids flicker.
  const int xi = x + gfx_text_width(prefix);
  if (date_known) screen_text(xi, y, 0, date_shown + i);
  screen_text(xi, y, 15, text + i);
  std::memcpy(date_shown, text, sizeof text);
  date_known = true;
  layout_font();
}

// ---------------------------------------------------------------- strip charts

namespace {
// Column w of the chart is two pixels wide: 0 starts at x 382, just right of the axis, and 99 at
// 580. Chart rows are screen rows in both modes.
void chart_columns(int w, int top, int bottom, int colour) {
  ta_fb.set_colour(colour);
  const int x0 = 2 * (w + 191);
  ta_fb.rect(x0, top, x0 + 1, bottom, true);
}
void chart_block(int w, int row, int colour) {
  ta_fb.set_colour(colour);
  const int x0 = 2 * (w + 191);
  ta_fb.rect(x0, row, x0 + 1, row + 1, true);
}
void axis(int top, int bottom) {
  ta_fb.set_colour(7);
  ta_fb.rect(380, top, 381, bottom, true);
}
void tick(int row) {
  ta_fb.set_colour(7);
  ta_fb.rect(378, row, 379, row + 1, true);
}
struct label {
  int x, y, colour;
  const char* t;
};
void labels(std::initializer_list<label> ls) {
  for (const label& l : ls) screen_text(l.x, l.y, l.colour, l.t);
}
// Camera text positions: a position (x, y) of the chart's text grid.
void chart_text(int x, int y, int colour, const char* t) {
  // The camera transform of ta_text, applied here whatever the mode is.
  screen_text(x / 2 - 2, y / 2 + 238, colour, t);
}

void show_power_averages() {
  int tx = 0, rx = 0, adj = 0;
  char b[3][12];
  if (ta_power_averages(&tx, &rx, &adj)) {
    std::snprintf(b[0], sizeof b[0], "%5d", tx);
    std::snprintf(b[1], sizeof b[1], "%5d", rx);
    std::snprintf(b[2], sizeof b[2], "%5d", adj);
  } else {
    for (auto& s : b) std::snprintf(s, sizeof s, "xxx");
  }
  ave_tx_txt.x = 1200 / 2 - 2, ave_tx_txt.y = 150 / 2 + 238;
  ave_rx_txt.x = 1200 / 2 - 2, ave_rx_txt.y = 200 / 2 + 238;
  ave_adj_txt.x = 1200 / 2 - 2, ave_adj_txt.y = 400 / 2 + 238;
  ave_tx_txt.show(b[0], 11);
  ave_rx_txt.show(b[1], 12);
  ave_adj_txt.show(b[2], 14);
}

void chart_step(int w) {
  // A reference, so changes made to ta_stat by the step functions below are seen by the drawing
  // after them.
  const ta_stats_type& st = ta_stat;
  switch (ta_opt.do_graph) {
    case 1: {
      ta_power_step();
      chart_columns(w, 252, 461, 0);
      // Two rows for every 2 dB, matching the ticks of draw_se: 33 lands on row 252, 0 on 284 and
      // -100 on 384.
      if (st.tx_status) chart_block(w, 2 * ((33 - st.se_tx) / 2 + 126), 11);
      chart_block(w, 2 * ((33 - st.se_rx) / 2 + 126), 12);
      // Two rows for every 4 units: 64 lands on row 396, 0 on 428 and -64 on 460.
      chart_block(w, 2 * (94 - st.se_adj / 4 + 120), 14);
      // The averages are refreshed once in 100 steps, which is one sweep of the chart.
      if (++pwr_round_steps >= 100) {
        pwr_round_steps = 0;
        show_power_averages();
      }
      break;
    }
    case 2: {
      chart_columns(w, 252, 461, 0);
      const int rx = st.voc_rx, tx = st.voc_tx;
      // Rates 1 to 5 fall on the ticks from "Full" at row 260 to "Other" at 340; 0 draws nothing.
      if (rx) chart_block(w, 20 * rx + 240, 12);
      if (tx) chart_block(w, 20 * tx + 362, 11);
      const int x0 = 2 * (w + 191);
      // An upright joins the old level to the new one, but only if both are rates, so a pause
      // leaves a gap.
      if (rx && voc_prev_rx && rx != voc_prev_rx) {
        ta_fb.set_colour(12);
        ta_fb.rect(x0, 20 * voc_prev_rx + 240, x0 + 1, 20 * rx + 240, true);
      }
      if (tx && voc_prev_tx && tx != voc_prev_tx) {
        ta_fb.set_colour(11);
        ta_fb.rect(x0, 20 * voc_prev_tx + 362, x0 + 1, 20 * tx + 362, true);
      }
      voc_prev_rx = rx;
      voc_prev_tx = tx;
      break;
    }
    default: {
      ta_fer_step();
      chart_columns(w, 258, 461, 0);
      if (st.tx_status) {
        // Despite the name, 100 is the tick "5.0 %" at row 260, so one unit is 0.05 %: a value of
        // 40 lands on row 380, the tick for 2.0 %.
        const int f = std::min<int>(st.fer_percent, 100);
        // Values from 100 up are held at the top row and shown in colour 4.
        ta_fb.set_colour(st.fer_percent >= 100 ? 4 : 14);
        ta_fb.rect(2 * (w + 191), 460 - 2 * f, 2 * (w + 191) + 1, 461 - 2 * f, true);
      }
      break;
    }
  }
}
}  // namespace

void draw_se() {
  ta_fb.set_colour(2);
  ta_fb.rect(325, 240, 639, 479, false);
  ta_fb.rect(326, 241, 638, 478, false);
  ta_fb.set_colour(7);
  ta_fb.line(382, 470, 467, 470);
  ta_fb.line(382, 471, 467, 471);
  ta_fb.line(498, 470, 583, 470);
  ta_fb.line(498, 471, 583, 471);
  // The charts use the small font in normal mode too, hence the layout_font at the end.
  gfx_font_select(kFontCamera);
  screen_text(470, 466, 7, "5 sec");
  switch (ta_opt.do_graph) {
    case 1: {
      char b[8];
      // The averaging time shown is 5 seconds doubled ave_pwr_shift times: a shift of 2 gives 20.
      std::snprintf(b, sizeof b, "%3d", 5 << ta_opt.ave_pwr_shift);
      chart_text(1180, 455, 7, b);
      chart_text(1220, 455, 7, "Sec");
      axis(252, 385);
      for (int r : {252, 284, 310, 334, 360, 384}) tick(r);
      labels({{330, 316, 11, "TX"},
              {330, 304, 12, "RX"},
              {330, 248, 7, "dBm"},
              {362, 248, 7, "33"},
              {368, 280, 7, "0"},
              {360, 306, 7, "-25"},
              {360, 330, 7, "-50"},
              {360, 356, 7, "-75"},
              {354, 380, 7, "-100"}});
      axis(396, 461);
      for (int r : {396, 428, 460}) tick(r);
      labels({{330, 424, 14, "Adjust"},
              {330, 392, 7, "dB"},
              {364, 392, 7, "64"},
              {370, 424, 7, "0"},
              {360, 456, 7, "-64"}});
      break;
    }
    case 2:
      axis(260, 341);
      for (int r : {260, 280, 300, 320, 340}) tick(r);
      labels({{330, 244, 12, "RX Voc"},
              {358, 256, 7, "Full"},
              {356, 276, 7, "Half"},
              {340, 296, 7, "Quarter"},
              {346, 316, 7, "Eighth"},
              {350, 336, 7, "Other"}});
      axis(380, 461);
      for (int r : {380, 400, 420, 440, 460}) tick(r);
      labels({{330, 364, 11, "TX Voc"},
              {358, 376, 7, "Full"},
              {356, 396, 7, "Half"},
              {340, 416, 7, "Quarter"},
              {346, 436, 7, "Eighth"},
              {350, 456, 7, "Other"}});
      break;
    default:
      axis(260, 461);
      for (int r = 260; r <= 460; r += 20) tick(r);
      labels({{348, 256, 7, "5.0 %"},
              {348, 296, 7, "4.0 %"},
              {348, 336, 7, "3.0 %"},
              {348, 376, 7, "2.0 %"},
              {348, 416, 7, "1.0 %"},
              {348, 456, 7, "0.0 %"},
              {420, 240, 12, "Frame Error Rate"}});
      break;
  }
  layout_font();
}

void ta_chart_restart() {
  chart_cur = 0;
  chart_target = 1;
  chart_known = false;
  voc_prev_rx = voc_prev_tx = 0;
  pwr_round_steps = 0;
  // Forgotten without an erase, as in ta_draw_static, so the chart area has to be wiped
  // separately.
  ave_tx_txt.shown[0] = ave_rx_txt.shown[0] = ave_adj_txt.shown[0] = '\0';
}

// Moves the chart on to the given count. Columns passed since the last call are all drawn from the
// present contents of ta_stat, and the sweep starts again at the left after column 99.
void ta_chart_advance(uint16_t count50) {
  if (!chart_known) {
    chart_known = true;
    chart_count = count50;
    chart_target = 1;
    chart_cur = 0;
  } else {
    int d = count50 - chart_count;
    // The count wraps at 1638: from 1630 to 2 the difference is -1628, which becomes 10.
    if (d < 0) d += 1638;
    chart_count = count50;
    if (d == 0) return;
    if (d <= 99) {
      // Up to 99 counts are caught up column by column; more would overrun a full sweep.
      chart_target = (chart_target + d) % 100;
    } else if (d <= 818) {
      chart_target = 1;
      chart_cur = 0;
    } else {
      // A difference above half the range is more likely a count that went backwards, so the chart
      // moves a single column.
      chart_target = (chart_target + 1) % 100;
    }
  }
  int guard = 0;
  while (chart_cur != chart_target && guard++ < 100) {
    chart_cur = (chart_cur + 1) % 100;
    chart_step(chart_cur);
  }
  // A blank gap of three columns ahead of the newest one separates it from the previous sweep. At
  // column 98 these are 99, 0 and 1.
  for (int k = 1; k <= 3; ++k) chart_columns((chart_cur + k) % 100, 252, 461, 0);
}

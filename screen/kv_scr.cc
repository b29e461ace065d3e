/*
 * Draws screens from tables it keeps only as pointers, so the tables must outlive their use.
 * scr_init stores them, normalises the windows and calls scr_activate, which clears the cells and
 * puts down static texts and labels. Values come separately through draw_field, which formats a
 * number and, for a window, adds the byte grid below its own address text. Text from these paths
 * ends in scr_draw, which turns column and row into one cell index for disp_put_text.
 */
#include "screen/kv_scr.h"

#include <cstdio>
#include <cstring>

#include "platform/exit.h"
#include "platform/term_input.h"
#include "platform/term_screen.h"
#include "screen/kv_disp.h"

uint8_t cur_scrn_g = 6;
uint8_t msg_pause = 0;
uint8_t stat_camera = 0;
uint8_t scr_cur_scrn = 0;
char ext_str[30] = {};

namespace {

// Null until scr_init runs; the drawing loops test for that, so activating a screen earlier just
// leaves it cleared.
const scr_static_type* statics_tab = nullptr;
scr_field_type* const* varys_tab = nullptr;
const scr_edit_type* edits_tab = nullptr;

// The terminal goes back to normal first, so that the message can be read
// and the key waited for is read from an ordinary line.
void table_error_default(const char* label) {
  term_input_stop();
  term_screen_close(nullptr);
  std::printf("Error in edit field '%s':\n", label ? label : "");
  std::printf("  Edit fields may not be global (scrn = 0)\n");
  std::fflush(stdout);
  (void)std::getchar();
  platform_exit(1);
}

scr_table_error_hook table_error = table_error_default;

// Rounding down to a multiple of 4 keeps the grid's 2-byte and 4-byte groups inside the shown
// bytes: 18 becomes 16. A count of 1 to 3 becomes 0 and draws no grid, because the default of 16
// is applied before the rounding.
void window_prepare(scr_field_type* f) {
  if (f == nullptr || f->type != kFtWindow || f->data == 0) return;
  auto* w = reinterpret_cast<scr_window_type*>(f->data);
  w->cursor = -1;
  if (w->count == 0) w->count = 16;
  w->count = static_cast<uint8_t>(w->count & ~3u);
}

// The two hex digits of a byte.
void hex2(char* out, uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = kHex[b >> 4];
  out[1] = kHex[b & 0xF];
}

// Walks the buffer by byte index, four bytes to a row and three columns to a byte. Each data type
// copies a template of question marks and overwrites them with digits only when the value is known
// and a buffer exists, so the unknown flag and a null buffer look the same.
void draw_window_grid(const scr_window_type* w, uint8_t flags) {
  const bool unknown = (flags & kFlUnknown) != 0;
  for (int i = 0; i < w->count;) {
    const int row = w->row + i / 4;
    const int col4 = i % 4;
    uint8_t attr = w->attr;
    char cell[16];
    int step = 1;
    int col = w->col + 3 * col4;
    switch (w->dtype) {
      case 1: {  // a 16-bit word, the higher-addressed byte first
        std::memcpy(cell, " ???? ", 7);
        step = 2;
        // A word takes the six columns of its two bytes: the word at byte 6 lands on the second
        // row, 6 columns in.
        col = w->col + 3 * (col4 & ~1);
        if (!unknown && w->buf) {
          hex2(cell + 1, w->buf[i + 1]);
          hex2(cell + 3, w->buf[i]);
        }
        break;
      }
      case 2: {  // a 32-bit word, highest-addressed byte first, one a row
        std::memcpy(cell, "  ????????  ", 13);
        step = 4;
        col = w->col;
        if (!unknown && w->buf) {
          for (int k = 0; k < 4; ++k) hex2(cell + 2 + 2 * k, w->buf[i + 3 - k]);
        }
        break;
      }
      case 3: {  // the byte as a character
        std::memcpy(cell, " ? ", 4);
        // A zero byte put into the cell would end the string there and leave the rest of the cell
        // undrawn.
        if (!unknown && w->buf) cell[1] = w->buf[i] ? static_cast<char>(w->buf[i]) : ' ';
        break;
      }
      default: {
        std::memcpy(cell, " ??", 4);
        if (!unknown && w->buf) hex2(cell + 1, w->buf[i]);
        break;
      }
    }
    // A cursor on any byte of a group lights the whole group: with 16-bit words, cursor 3 lights
    // the word at bytes 2 and 3. The value -1 matches nothing, as i starts at 0.
    if (w->cursor >= i && w->cursor < i + step) attr = 0x4F;
    scr_draw(col, row, attr, cell);
    i += step;
  }
}

}  // namespace

void scr_set_table_error_hook(scr_table_error_hook hook) {
  table_error = hook ? hook : table_error_default;
}

const scr_static_type* scr_statics() { return statics_tab; }
scr_field_type* const* scr_varys() { return varys_tab; }
const scr_edit_type* scr_edits() { return edits_tab; }

// The tables must be stored before scr_activate, which reads them. If an installed error hook
// returns, the check goes on with the next entry and the screen is still drawn.
void scr_init(uint8_t scrn, const scr_static_type* statics, scr_field_type* const* varys,
              const scr_edit_type* edits) {
  statics_tab = statics;
  varys_tab = varys;
  edits_tab = edits;
  for (scr_field_type* const* v = varys; v && *v; ++v) window_prepare(*v);
  for (const scr_edit_type* e = edits; e && e->field; ++e) {
    window_prepare(e->field);
    if (e->field->scrn == 0) table_error(e->field->label);
  }
  scr_activate(scrn);
  scr_cursor(0, kScrCursorHidden);
}

void scr_redraw_row(int row) {
  const uint8_t scrn = scr_cur_scrn;
  for (const scr_static_type* s = statics_tab; s && s->text; ++s) {
    if ((s->scrn == 0 || s->scrn == scrn) && s->row == row)
      scr_draw(s->col, s->row, s->attr, s->text);
  }
  for (scr_field_type* const* v = varys_tab; v && *v; ++v) {
    const scr_field_type* f = *v;
    // Varying fields of screen 0 belong to every screen, while the edit loop below needs an exact
    // match because scr_init reports global edit fields as errors.
    if (f->label && (f->scrn == 0 || f->scrn == scrn) && f->lrow == row)
      scr_draw(f->lcol, f->lrow, f->lattr, f->label);
  }
  for (const scr_edit_type* e = edits_tab; e && e->field; ++e) {
    const scr_field_type* f = e->field;
    if (f->label && f->scrn == scrn && f->lrow == row)
      scr_draw(f->lcol, f->lrow, f->lattr, f->label);
  }
}

// Clearing wipes the field values too, and only texts and labels are put back here, so the values
// need a repaint afterwards.
uint8_t scr_activate(uint8_t scrn) {
  if (scrn == 0) scrn = scr_cur_scrn;
  scr_clear();
  for (const scr_static_type* s = statics_tab; s && s->text; ++s) {
    if (s->scrn == 0 || s->scrn == scrn) scr_draw(s->col, s->row, s->attr, s->text);
  }
  for (scr_field_type* const* v = varys_tab; v && *v; ++v) {
    const scr_field_type* f = *v;
    if (f->label && (f->scrn == 0 || f->scrn == scrn))
      scr_draw(f->lcol, f->lrow, f->lattr, f->label);
  }
  for (const scr_edit_type* e = edits_tab; e && e->field; ++e) {
    const scr_field_type* f = e->field;
    if (f->label && f->scrn == scrn) scr_draw(f->lcol, f->lrow, f->lattr, f->label);
  }
  const uint8_t previous = scr_cur_scrn;
  scr_cur_scrn = scrn;
  return previous;
}

int scr_draw(int column, int row, uint8_t attr, const char* text) {
  // The remainder gives the column where the text ended, even after wrapping: on 80 columns, four
  // characters from column 78 of row 3 end at index 322, which returns 2.
  return disp_put_text(row * kScrCols + column, text, attr) % kScrCols;
}

void draw_field(int column, int row, uint8_t attr, uint16_t type, uintptr_t data, uint8_t flags) {
  if (type == kFtStr || type == kFtText) {
    scr_draw(column, row, attr, reinterpret_cast<const char*>(data));
    return;
  }
  char text[24];
  // These types hold an address in data, so zero must be caught before scr_format reads through
  // it.
  if (type >= 6 && type <= 12 && data == 0) {
    std::strcpy(text, "?");
  } else {
    scr_format(type, data, text);
  }
  // Masking covers padding and sign as well, keeping the width. A window is exempt so its address
  // stays readable; its flags go on to the grid instead.
  if ((flags & kFlUnknown) && type != kFtWindow) {
    for (char* p = text; *p; ++p) *p = '?';
  }
  scr_draw(column, row, attr, text);
  if (type == kFtWindow && data != 0) {
    draw_window_grid(reinterpret_cast<const scr_window_type*>(data), flags);
  }
}

void scr_vary_draw(const scr_field_type* field) {
  if (field == nullptr) return;
  draw_field(field->vcol, field->vrow, field->vattr, field->type, field->data, field->flags);
}

void scr_set_flag(scr_field_type* field, uint8_t bits) { field->flags |= bits; }
// The complement is computed as an int, so it is narrowed back to 8 bits before the AND.
void scr_clr_flag(scr_field_type* field, uint8_t bits) {
  field->flags &= static_cast<uint8_t>(~bits);
}
bool scr_is_flag(const scr_field_type* field, uint8_t bits) { return (field->flags & bits) != 0; }

void ext_string_disp() {
  std::memset(ext_str, 0, sizeof ext_str);
  std::FILE* f = std::fopen("kv.txt", "r");
  if (f == nullptr) return;
  // Reading at most 29 bytes leaves room for the terminator in the 30-byte array. The array is
  // cleared before the file is opened, so a missing file gives an empty string.
  const size_t n = std::fread(ext_str, 1, 29, f);
  ext_str[n] = '\0';
  if (char* nl = std::strchr(ext_str, '\n')) *nl = '\0';
  std::fclose(f);
}

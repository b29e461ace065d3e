// Editing a value in place, and the in-window mode of memory windows.
#include <cstring>

#include "screen/kv_disp.h"
#include "screen/kv_key.h"

namespace {

constexpr int kEditMax = 80;
// The result of a kFtText edit points into this buffer, so the caller must copy the text before
// the next edit overwrites it.
char edit_buf[kEditMax + 1];

bool is_decimal(uint16_t type) { return (type >= 3 && type <= 5) || (type >= 9 && type <= 11); }

bool allowed(uint16_t type, uint16_t key) {
  if (type == kFtStr || type == kFtText) return key >= ' ' && key < 256 && key != 127;
  if (key >= '0' && key <= '9') return true;
  if (is_decimal(type)) return key == '-';
  if (key >= 'A' && key <= 'F') return true;
  return type == kFtWindow && key == ':';
}

bool blank(const char* s, int n) {
  for (int i = 0; i < n; ++i) {
    if (s[i] != ' ') return false;
  }
  return true;
}

// Parses a held kind (0-5) from text into a 32-bit value: hex kinds
// zero-extended, decimal ones sign-extended.
bool parse_number(const char* text, int kind, uint32_t* out) {
  bool error = false;
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  // The remainder gives the width: kind 4 has 4 % 3 = 1, so 16 bits, and its "-12" scans as 0xFFF4
  // and widens to 0xFFFFFFF4. *out is written even when the scan fails, so the return value must
  // be looked at first.
  switch (kind % 3) {
    case 0:
      scr_scan(text, kind, &v8, &error);
      *out = kind == 3 ? static_cast<uint32_t>(int32_t{static_cast<int8_t>(v8)}) : v8;
      break;
    case 1:
      scr_scan(text, kind, &v16, &error);
      *out = kind == 4 ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(v16)}) : v16;
      break;
    default:
      scr_scan(text, kind, &v32, &error);
      *out = v32;
      break;
  }
  return !error;
}

// On true, *result holds the value, except for kFtStr, which leaves it untouched; on false nothing
// is stored.
bool parse(uint16_t type, char* text, uintptr_t* result) {
  if (type == kFtText) {
    *result = reinterpret_cast<uintptr_t>(text);
    return true;
  }
  if (type == kFtStr) return true;
  if (type == kFtWindow) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return false;
    bool error = false;
    uint16_t seg = 0;
    uint16_t off = 0;
    const char* end = scr_scan(text, 1, &seg, &error);
    // The segment must run right up to the colon: "0040:1234" gives 0x0040 and 0x1234, joined as
    // 0x00401234.
    if (error || end != colon) return false;
    scr_scan(colon + 1, 1, &off, &error);
    if (error) return false;
    *result = (uint32_t{seg} << 16) | off;
    return true;
  }
  uint32_t v = 0;
  if (!parse_number(text, type >= 6 ? type - 6 : type, &v)) return false;
  *result = v;
  return true;
}

// The value of a window cell of size bytes, little-endian.
uint32_t cell_value(const scr_window_type* w, int index, int size) {
  uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k) v = (v << 8) | w->buf[index + k];
  return v;
}

void set_cell(scr_window_type* w, int index, int size, uint32_t v) {
  for (int k = 0; k < size; ++k) w->buf[index + k] = static_cast<uint8_t>(v >> (8 * k));
}

const scr_window_type* last_window = nullptr;
int last_cursor = 0;

}  // namespace

// Edits a copy until Enter or Esc. Enter returns 1 once parse accepts the text; Esc returns 0 and
// leaves *result alone. A first_key of 0 opens the text unchanged, another key acts as the first
// one typed. Column must be at least 1, for the left bracket.
int edit_field(scr_field_type* field, uint16_t first_key, int column, int row, uint16_t type,
               uintptr_t data, uintptr_t* result) {
  if (type == kFtStr || type == kFtText) {
    const char* s = data ? reinterpret_cast<const char*>(data) : "";
    std::strncpy(edit_buf, s, kEditMax);
    edit_buf[kEditMax] = '\0';
  } else {
    scr_format(type, data, edit_buf);
  }
  // The width is fixed for the whole edit: the changes below shift or blank within len cells, so
  // the right bracket keeps its place.
  const int len = static_cast<int>(std::strlen(edit_buf));
  const int keep = type == kFtWindow ? 5 : 0;  // the segment and colon stay
  int pos = 0;
  bool typed = false;
  uint8_t text_attr = 0x5F;
  scr_put(column - 1, row, '[', 0x5F);
  scr_put(column + len, row, ']', 0x5F);
  uint16_t key = first_key;
  int accepted = -1;
  while (accepted < 0) {
    scr_draw(column, row, text_attr, edit_buf);
    scr_cursor(column + (pos < len ? pos : len - 1), row);
    if (key == 0) key = get_key(field, 1);
    if (allowed(type, key)) {
      // The first character typed wipes the old value: '5' over "1F" leaves "5 ". Arrow keys do
      // not set typed, so the wipe still comes after them.
      if (!typed) {
        typed = true;
        std::memset(edit_buf + keep, ' ', static_cast<size_t>(len - keep));
        pos = keep;
      }
      if (pos < len) edit_buf[pos++] = static_cast<char>(key);
    } else {
      switch (key) {
        case kKeyBackspace:
          if (pos > 0) {
            --pos;
            std::memmove(edit_buf + pos, edit_buf + pos + 1, static_cast<size_t>(len - pos - 1));
            edit_buf[len - 1] = ' ';
          }
          break;
        case kKeyDel:
          if (pos < len) {
            std::memmove(edit_buf + pos, edit_buf + pos + 1, static_cast<size_t>(len - pos - 1));
            edit_buf[len - 1] = ' ';
          }
          break;
        case kKeyIns:
          if (pos < len) {
            std::memmove(edit_buf + pos + 1, edit_buf + pos, static_cast<size_t>(len - pos - 1));
            edit_buf[pos] = ' ';
          }
          break;
        case kKeyCtrlBackspace:
          std::memset(edit_buf, ' ', static_cast<size_t>(len));
          pos = 0;
          // Otherwise the next character would wipe again and jump to keep, and a new window
          // segment could not be typed from the first cell.
          typed = true;
          break;
        case kKeyHome:
          pos = 0;
          break;
        case kKeyLeft:
          if (pos > 0) --pos;
          break;
        case kKeyRight:
          if (pos < len) ++pos;
          break;
        case kKeyEnd: {
          // Free text may hold spaces, so End looks back from the far end; other types stop after
          // the first word, and " 12 " gives 3.
          if (type == kFtText) {
            pos = len;
            while (pos > 0 && edit_buf[pos - 1] == ' ') --pos;
          } else {
            int i = 0;
            while (i < len && edit_buf[i] == ' ') ++i;
            if (i == len) {
              pos = 0;
            } else {
              while (i < len && edit_buf[i] != ' ') ++i;
              pos = i;
            }
          }
          break;
        }
        case kKeyEsc:
          accepted = 0;
          break;
        case kKeyEnter: {
          // A blank number counts as 0. A blank window gets the '0' too, but has no colon and so
          // is refused.
          if (type != kFtStr && type != kFtText && blank(edit_buf, len)) {
            edit_buf[0] = '0';
          }
          if (parse(type, edit_buf, result)) {
            accepted = 1;
          } else {
            text_attr = 0x4F;
          }
          break;
        }
        default:
          break;
      }
    }
    key = 0;
  }
  scr_put(column - 1, row, ' ', 0x07);
  scr_put(column + len, row, ' ', 0x07);
  scr_cursor(0, kScrCursorHidden);
  return accepted;
}

// After this the next entry starts at cell 0. Without it, another window at the same address would
// inherit the old cursor.
void edit_window_forget() { last_window = nullptr; }

// Runs until Enter. Inside, w->cursor is the byte index of the current cell; on leaving it becomes
// -1. The action, which may be null, gets kScrOpCell for a cell and kScrOpChanged for a moved
// address.
void edit_window(scr_field_type* field) {
  auto* w = reinterpret_cast<scr_window_type*>(field->data);
  if (w == nullptr || w->count == 0 || w->buf == nullptr) return;
  const bool word_addr = (field->flags & kFlWord) != 0;
  const int addr_step = word_addr ? 2 : 4;
  const int size = w->dtype == 1 ? 2 : w->dtype == 2 ? 4 : 1;
  // The remembered cursor counts only for the same window and while still inside it. Byte 15
  // becomes 15 - 3 = 12 if the cells are now four bytes wide.
  int start = last_window == w && last_cursor < w->count ? last_cursor : 0;
  start -= start % size;  // the data type may have changed since: stay on a whole cell
  w->cursor = static_cast<int8_t>(start);
  scr_vary_draw(field);
  const int line_row = field->vrow + w->count / 4 + 1;
  const uint8_t line_attr = static_cast<uint8_t>(field->vattr & ~0x08);
  for (;;) {
    // The address of the cursor cell, carrying into the segment.
    const uint32_t delta =
        word_addr ? static_cast<uint32_t>(w->cursor / 2) : static_cast<uint32_t>(w->cursor);
    uint32_t seg = w->addr >> 16;
    uint32_t off = (w->addr & 0xFFFF) + delta;
    // 0x1000 segments of 16 bytes make 64K, so 0040:FFFE plus 4 shows as 1040:0002.
    if (off > 0xFFFF) {
      seg = (seg + 0x1000) & 0xFFFF;
      off &= 0xFFFF;
    }
    char line[16];
    char* p = fmt(line, 0x204, 1, seg);
    *p++ = ':';
    p = fmt(p, 0x204, 1, off);
    *p = '\0';
    scr_draw(field->vcol, line_row, line_attr, line);
    const uint16_t key = get_key(nullptr, 0);
    int cursor = w->cursor;
    int addr_move = 0;
    switch (key) {
      case kKeyEnter:
        last_window = w;
        last_cursor = w->cursor;
        w->cursor = -1;
        scr_vary_draw(field);
        scr_draw(field->vcol, line_row, 0x07, "         ");
        return;
      case kKeyUp:
        cursor -= 4;
        break;
      case kKeyDown:
        cursor += 4;
        break;
      case kKeyLeft:
        cursor -= size;
        break;
      case kKeyRight:
        cursor += size;
        break;
      case '+':
      case '-': {
        // Adding the mask subtracts one modulo the cell width: 0x20 + 0xFF = 0x11F, masked to
        // 0x1F, and 0x00 wraps to 0xFF.
        const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        const uint32_t v = (cell_value(w, w->cursor, size) + (key == '+' ? 1u : mask)) & mask;
        set_cell(w, w->cursor, size, v);
        scr_cell_change change{static_cast<uint8_t>(w->cursor), static_cast<uint8_t>(size), v};
        // The change lives in this stack frame, so the action must copy what it wants to keep.
        if (field->action) field->action(kScrOpCell, field, reinterpret_cast<uintptr_t>(&change));
        scr_vary_draw(field);
        continue;
      }
      default:
        if (key == ' ' || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) {
          const int c4 = w->cursor % 4;
          // A byte takes two digits and a space, so byte 3 of a row starts 9 columns in and the
          // second 16-bit cell 6.
          const int col = w->col + 1 + (size == 1 ? 3 * c4 : size == 2 ? 3 * (c4 & ~1) : 1);
          const int row = w->row + w->cursor / 4;
          const uint16_t type = size == 1 ? kFtHex8 : size == 2 ? kFtHex16 : kFtHex32;
          uintptr_t result = 0;
          // Unlike '+' and '-', an accepted edit does not write to buf here; the new value goes to
          // the action.
          if (edit_field(field, key == ' ' ? 0 : key, col, row, type,
                         cell_value(w, w->cursor, size), &result)) {
            scr_cell_change change{static_cast<uint8_t>(w->cursor), static_cast<uint8_t>(size),
                                   static_cast<uint32_t>(result)};
            if (field->action)
              field->action(kScrOpCell, field, reinterpret_cast<uintptr_t>(&change));
          }
          scr_vary_draw(field);
          continue;
        }
        // Leave the window, let the key act on the field, come back in.
        key_push(kKeyEnter);
        key_push(key);
        key_push(kKeyEnter);
        continue;
    }
    // Going over an edge keeps the cursor in the edge row and moves the address by a row instead:
    // from cell 1, Up gives -3, then 1 again.
    if (cursor < 0) {
      cursor += 4;
      addr_move = -addr_step;
    } else if (cursor >= w->count) {
      cursor -= 4;
      addr_move = addr_step;
    }
    w->cursor = static_cast<int8_t>(cursor);
    if (addr_move != 0) {
      // Only the offset moves, and it wraps: 0x00400000 less 2 gives 0x0040FFFE. The segment gets
      // no carry, unlike on the address line.
      w->addr = (w->addr & 0xFFFF0000u) | ((w->addr + static_cast<uint32_t>(addr_move)) & 0xFFFF);
      if (field->action) field->action(kScrOpChanged, field, w->addr);
    }
    scr_vary_draw(field);
  }
}

#include "screen/kv_key.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/term_screen.h"
#include "screen/kv_disp.h"
#include "screen/kv_kbd.h"
#include "screen/kv_note.h"
#include "screen/kv_scr.h"

TCB_TYP key_task;
TIM_TYP key_timer;
const key_map_type* keys_g = nullptr;
uint16_t key_stack[kKeyStackSize];
int key_index = 0;

namespace {

constexpr int kScreens = 256;
const scr_edit_type* first_entry[kScreens];
const scr_edit_type* cur_entry[kScreens];
std::atomic<bool> key_running{false};
std::atomic<bool> redraw_pending{false};

// Another task changed the cell array: repaint the terminal now.
void on_display_change() {
  if (!key_running.load(std::memory_order_relaxed)) return;
  // Called for every cell that changes: a plain load first, the exchange only
  // for the first change since the last repaint.
  if (redraw_pending.load(std::memory_order_relaxed) || redraw_pending.exchange(true)) return;
  if (vek_self() != &key_task) vek_set_sigs(&key_task, kKeySigInput);
}

}  // namespace

void key_repaint_soon() { on_display_change(); }

namespace {

// The terminal was resized or came back from a stop (interrupt level).
void on_terminal_change() { vek_set_sigs(&key_task, kKeySigInput); }

const scr_edit_type* find_entry(const scr_field_type* field) {
  for (const scr_edit_type* e = scr_edits(); e && e->field; ++e) {
    if (e->field == field && (field->scrn == 0 || field->scrn == cur_scrn_g)) return e;
  }
  return nullptr;
}

// Steps a value of types 0-11 by delta in its own width.
uint32_t step_value(scr_field_type* f, int delta) {
  const int width_kind = f->type % 3;  // 0: 8 bits, 1: 16, 2: 32
  if (f->type < 6) {
    uint32_t v = static_cast<uint32_t>(f->data) + static_cast<uint32_t>(delta);
    v &= width_kind == 0 ? 0xFFu : width_kind == 1 ? 0xFFFFu : 0xFFFFFFFFu;
    f->data = v;
    return v;
  }
  if (f->data == 0) return 0;
  switch (width_kind) {
    case 0: {
      auto* p = reinterpret_cast<uint8_t*>(f->data);
      *p = static_cast<uint8_t>(*p + delta);
      return *p;
    }
    case 1: {
      auto* p = reinterpret_cast<uint16_t*>(f->data);
      *p = static_cast<uint16_t>(*p + delta);
      return *p;
    }
    default: {
      auto* p = reinterpret_cast<uint32_t*>(f->data);
      *p = *p + static_cast<uint32_t>(delta);
      return *p;
    }
  }
}

void call_action(scr_field_type* f, int op, uintptr_t arg) {
  if (f->action) f->action(op, f, arg);
}

// Moves a window's offset (not its segment) by delta and tells the handler.
void move_window(scr_field_type* f, int delta) {
  auto* w = reinterpret_cast<scr_window_type*>(f->data);
  const uint32_t off = (w->addr + static_cast<uint32_t>(delta)) & 0xFFFF;
  w->addr = (w->addr & 0xFFFF0000u) | off;
  call_action(f, kScrOpChanged, w->addr);
  scr_vary_draw(f);
}

bool is_edit_start(uint16_t key) {
  return key == ' ' || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
}

}  // namespace

void key_push(uint16_t code) {
  if (key_index < kKeyStackSize) key_stack[key_index++] = code;
}

uint16_t key_pop() { return key_index > 0 ? key_stack[--key_index] : 0; }

void key_scr(uint8_t scrn) {
  cur_scrn_g = scrn;
  scr_activate(scrn);
}

namespace {

// What the repaint last drew for each field it visits (in visiting order:
// the edit table, then the varying fields): everything draw_field reads, so a
// field whose inputs are the same and whose cells nobody overwrote since is
// not drawn again. The field's number in the display's cell ownership is its
// place + 1.
struct drawn_field {
  bool valid = false;
  const scr_field_type* field = nullptr;  // a table rebuilt in place may move fields
  uint8_t col = 0, row = 0, attr = 0, flags = 0;
  uint16_t type = 0;
  uintptr_t data = 0;
  uint32_t value = 0;          // the pointed-to value (types 6-11)
  scr_window_type window{};    // a window's record
  std::vector<uint8_t> bytes;  // a string's characters or a window's bytes
};
std::vector<drawn_field> drawn;
const scr_edit_type* drawn_edits = nullptr;
scr_field_type* const* drawn_varys = nullptr;
uint32_t drawn_generation = 0;
uint8_t drawn_scrn = 0;

void on_cells_lost(uint16_t owner) {
  if (owner != 0 && owner <= drawn.size()) drawn[owner - 1].valid = false;
}

bool is_text(uint16_t type) { return type == kFtStr || type == kFtText; }

uint32_t pointed_value(const scr_field_type* f) {
  switch (f->type % 3) {
    case 0:
      return *reinterpret_cast<const uint8_t*>(f->data);
    case 1:
      return *reinterpret_cast<const uint16_t*>(f->data);
    default:
      return *reinterpret_cast<const uint32_t*>(f->data);
  }
}

bool same_window(const scr_window_type& a, const scr_window_type& b) {
  return a.addr == b.addr && a.dtype == b.dtype && a.col == b.col && a.row == b.row &&
         a.attr == b.attr && a.count == b.count && a.buf == b.buf && a.cursor == b.cursor;
}

// Whether drawing f with attr now would draw what d remembers.
bool same_as_drawn(const drawn_field& d, const scr_field_type* f, uint8_t attr) {
  if (!d.valid || d.field != f || d.col != f->vcol || d.row != f->vrow || d.attr != attr ||
      d.flags != f->flags || d.type != f->type || d.data != f->data)
    return false;
  if (f->data == 0) return true;
  if (is_text(f->type)) {
    const char* text = reinterpret_cast<const char*>(f->data);
    const size_t n = d.bytes.size();
    // strncmp stops at the text's end: a shorter text differs (bytes holds no zero).
    if (n > 0 && std::strncmp(text, reinterpret_cast<const char*>(d.bytes.data()), n) != 0)
      return false;
    return n == kScrCells || text[n] == '\0';
  }
  if (f->type == kFtWindow) {
    const auto* w = reinterpret_cast<const scr_window_type*>(f->data);
    if (!same_window(*w, d.window)) return false;
    return w->buf == nullptr || std::memcmp(w->buf, d.bytes.data(), w->count) == 0;
  }
  return f->type < 6 || f->type >= 12 || pointed_value(f) == d.value;
}

void remember(drawn_field& d, const scr_field_type* f, uint8_t attr) {
  d.field = f;
  d.col = f->vcol;
  d.row = f->vrow;
  d.attr = attr;
  d.flags = f->flags;
  d.type = f->type;
  d.data = f->data;
  d.bytes.clear();
  if (f->data == 0) return;
  if (is_text(f->type)) {
    const auto* text = reinterpret_cast<const uint8_t*>(f->data);
    d.bytes.assign(text, text + strnlen(reinterpret_cast<const char*>(text), kScrCells));
  } else if (f->type == kFtWindow) {
    const auto* w = reinterpret_cast<const scr_window_type*>(f->data);
    d.window = *w;
    if (w->buf) d.bytes.assign(w->buf, w->buf + w->count);
  } else if (f->type >= 6 && f->type < 12) {
    d.value = pointed_value(f);
  }
}

// Draws f again unless it would draw what d remembers; owner is its number.
void repaint_field(drawn_field& d, uint16_t owner, scr_field_type* f, const scr_field_type* field,
                   int edit) {
  if (f == field && edit != 0) {
    d.valid = false;  // the editor owns it; drawn again once it is done
    return;
  }
  const uint8_t attr = f == field ? 0x4F : f->vattr;
  if (same_as_drawn(d, f, attr)) return;
  remember(d, f, attr);
  disp_draw_begin(owner);
  draw_field(f->vcol, f->vrow, attr, f->type, f->data, f->flags);
  disp_draw_end();
  d.valid = true;
}

}  // namespace

void key_refresh(scr_field_type* field, int edit) {
  const scr_edit_type* edits = scr_edits();
  scr_field_type* const* varys = scr_varys();
  if (edits != drawn_edits || varys != drawn_varys) {
    drawn.clear();
    drawn_edits = edits;
    drawn_varys = varys;
  }
  disp_set_lost_hook(on_cells_lost);
  // A cleared screen, another screen or a bulk write: every field again.
  if (drawn_generation != disp_generation() || drawn_scrn != cur_scrn_g) {
    for (drawn_field& d : drawn) d.valid = false;
    drawn_generation = disp_generation();
    drawn_scrn = cur_scrn_g;
  }
  // Most fields belong to other screens: the walk past them stays short.
  const uint8_t scrn = cur_scrn_g;
  size_t place = 0;
  auto visit = [&](scr_field_type* f) {
    if (place == drawn.size()) drawn.emplace_back();  // a table that grew
    const size_t at = place++;
    if ((f->scrn == 0 || f->scrn == scrn) && !(f->flags & kFlNoRefresh))
      repaint_field(drawn[at], static_cast<uint16_t>(at + 1), f, field, edit);
    f->refreshed = 1;
  };
  for (const scr_edit_type* e = edits; e && e->field; ++e) visit(e->field);
  for (scr_field_type* const* v = varys; v && *v; ++v) visit(*v);
}

void key_idle_wait() {
  // Keys that did not fit in the queue are not lost without a word.
  static uint32_t seen_dropped = 0;
  if (const uint32_t d = kbd_dropped(); d != seen_dropped) {
    seen_dropped = d;
    term_screen_bell();
    note_show(kNoteKeysLost);
  }
  redraw_pending = false;
  disp_flush();
  vek_timed_wait(kKeySigInput | kKeySigTimer, &key_timer, kKeyRefreshTicks);
}

namespace {
// A queued key, or 0. Extended keys are two bytes, 0 then the scan code.
uint16_t read_queued() {
  if (!kbd_hit()) return 0;
  uint16_t code = kbd_get();
  if (code == 0) code = static_cast<uint16_t>(256 + kbd_get());
  if (code >= 'a' && code <= 'z') code = static_cast<uint16_t>(code - 'a' + 'A');
  return code;
}

// A queued key, or 0 after clearing the wake-up signals: a key queued after
// this sets them again, so the following wait cannot miss it.
uint16_t read_queued_or_arm() {
  if (uint16_t code = read_queued()) return code;
  vek_clr_sigs(vek_self(), kKeySigInput | kKeySigTimer);
  return read_queued();
}
}  // namespace

uint16_t get_key(scr_field_type* field, int edit) {
  for (;;) {
    if (key_index > 0) return key_pop();
    if (uint16_t code = read_queued_or_arm()) return code;
    key_refresh(field, edit);
    key_idle_wait();
  }
}

uint16_t key_wait_raw() {
  for (;;) {
    if (uint16_t code = read_queued_or_arm()) return code;
    key_idle_wait();
  }
}

void key_init(uint8_t scrn, const key_map_type* keys) {
  keys_g = keys;
  cur_scrn_g = scrn;
  vek_def_timer(&key_timer, &key_task, kKeySigTimer);
  kbd_set_wake(&key_task, kKeySigInput);
  disp_set_change_hook(on_display_change);
  term_screen_set_wake(on_terminal_change);
  key_running = true;
  vek_def_task(&key_task, nullptr, 2000, 50, key_func, 0);
}

void key_tables_init() {
  for (int s = 0; s < kScreens; ++s) first_entry[s] = nullptr;
  for (const scr_edit_type* e = scr_edits(); e && e->field; ++e) {
    if (first_entry[e->field->scrn] == nullptr) first_entry[e->field->scrn] = e;
  }
  for (int s = 0; s < kScreens; ++s) cur_entry[s] = first_entry[s];
  key_index = 0;
}

const scr_edit_type* key_current_entry() { return cur_entry[cur_scrn_g]; }

bool new_field(uint16_t key) {
  const scr_edit_type* cur = cur_entry[cur_scrn_g];
  if (cur == nullptr) return false;
  scr_field_type* to = nullptr;
  switch (key) {
    case kKeyUp:
      to = cur->up;
      break;
    case kKeyDown:
      to = cur->down;
      break;
    case kKeyLeft:
    case kKeyShiftTab:
      to = cur->left;
      break;
    case kKeyRight:
    case kKeyTab:
      to = cur->right;
      break;
    default:
      return false;
  }
  if (to == nullptr) return false;
  const scr_edit_type* next = find_entry(to);
  if (next == nullptr) return false;
  scr_vary_draw(cur->field);
  cur_entry[cur_scrn_g] = next;
  return true;
}

void key_field_key(uint16_t key) {
  const scr_edit_type* cur = cur_entry[cur_scrn_g];
  if (cur == nullptr) return;
  scr_field_type* f = cur->field;
  const bool window = f->type == kFtWindow && f->data != 0;
  const bool text = f->type == kFtStr || f->type == kFtText;
  switch (key) {
    case kKeyUp:
    case kKeyDown:
    case kKeyLeft:
    case kKeyShiftTab:
    case kKeyRight:
    case kKeyTab:
      if (!new_field(key)) call_action(f, kScrOpKey, key);
      return;
    case kKeyCtrlB:
    case kKeyCtrlW:
    case kKeyCtrlD:
    case kKeyCtrlA:
      if (!window) {
        call_action(f, kScrOpKey, key);
      } else if (!(f->flags & kFlTypeLock)) {
        auto* w = reinterpret_cast<scr_window_type*>(f->data);
        w->dtype = key == kKeyCtrlB ? 0 : key == kKeyCtrlW ? 1 : key == kKeyCtrlD ? 2 : 3;
        scr_vary_draw(f);
      }
      return;
    case kKeyEnter:
      if (window) {
        edit_window(f);
      } else {
        call_action(f, kScrOpKey, key);
      }
      return;
    case kKeyPgUp:
    case kKeyPgDn:
      if (window) {
        const auto* w = reinterpret_cast<const scr_window_type*>(f->data);
        const int step = (f->flags & kFlWord) ? w->count / 2 : w->count;
        move_window(f, key == kKeyPgUp ? -step : step);
      }
      return;
    case '+':
    case '-':
      if (f->flags & kFlReadOnly) return;
      if (text) {
        if (key == '-') call_action(f, kScrOpKey, key);
      } else if (window) {
        const int step = (f->flags & kFlWord) ? 2 : 4;
        move_window(f, key == '+' ? step : -step);
      } else if (f->type < 12) {
        const uint32_t v = step_value(f, key == '+' ? 1 : -1);
        call_action(f, kScrOpChanged, v);
      } else {
        call_action(f, kScrOpKey, key);
      }
      return;
    default:
      break;
  }
  if (is_edit_start(key)) {
    if (f->flags & kFlReadOnly) return;
    if (f->type == kFtStr) {
      call_action(f, kScrOpKey, key);
      return;
    }
    uintptr_t result = 0;
    const uint16_t first = key == ' ' ? 0 : key;
    if (edit_field(f, first, f->vcol, f->vrow, f->type, f->data, &result)) {
      call_action(f, kScrOpChanged, result);
    }
    return;
  }
  call_action(f, kScrOpKey, key);
}

void key_func(uint32_t) {
  while (scr_edits() == nullptr) vek_timed_wait(kKeySigTimer, &key_timer, kKeyRefreshTicks);
  key_tables_init();
  for (;;) {
    const uint8_t scrn = cur_scrn_g;
    for (;;) {
      const scr_edit_type* cur = cur_entry[cur_scrn_g];
      const uint16_t key = get_key(cur ? cur->field : nullptr, 0);
      for (const key_map_type* k = keys_g; k && k->handler; ++k) {
        if ((k->scrn == 0 || k->scrn == cur_scrn_g) && k->code == key) {
          k->handler(key);
          break;
        }
      }
      if (cur_scrn_g != scrn) break;
      key_field_key(key);
      if (cur_scrn_g != scrn) break;
    }
  }
}

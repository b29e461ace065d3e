/*
 * Serves the main screen's windows and port pairs by exchanging packets with the handset. The
 * field handlers receive polls, new values, cell edits and keys; the three kinds of handset window
 * share one dispatcher that is given a table of functions, while the PC window works on local
 * memory without any exchange. The polling step tries its slots in rotation and stops at the first
 * that made an exchange, so one busy window cannot starve the others. kv_main_init installs the
 * handlers, which the polling step reaches through each window field's action.
 */
#include "nv/kv_main.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "core/kv.h"
#include "core/le_bytes.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"

uint8_t doread_g[kPortPairCount];
uint8_t dowrite_g[kPortPairCount];

poll_slot com_buf1, com_buf2, com_buf3, com_buf4, com_buf5, com_buf6, com_buf8, com_buf9;
TIM_TYP voc_timer;

namespace {

constexpr uint8_t kCellOn = 7;
constexpr uint8_t kCellOff = 8;
constexpr uint8_t kLabelBright = 0x08;
constexpr int kChunk = 16;        // bytes per memory fetch
constexpr int kNvFetch = 32;      // bytes per NV window fetch
constexpr int kVocFetch = 16;     // bytes per vocoder fetch (eight words)
constexpr int kMarkerCol = 58;    // the port pairs' mode markers
constexpr int kSleepMarkCol = 9;  // from the label's column
constexpr char kSleepMark[] = "\x0F";
// Zoom blanks the grid's width: four cells of three columns.
constexpr char kGridBlank[] = "            ";

// The PC window's area, with a tail that mirrors its first bytes so that a
// grid starting near the end reads on from the start without leaving it.
uint8_t pc_area[kPcAreaSize + kWindowBufBytes];

// Task that voc_timer was last defined for; null makes the next vocoder poll define it.
TCB_TYP* voc_timer_task = nullptr;
int rotation = 0;

scr_window_type* win(const scr_field_type* f) {
  return f != nullptr && f->type == kFtWindow ? reinterpret_cast<scr_window_type*>(f->data)
                                              : nullptr;
}

uint16_t offset_of(uint32_t addr) { return static_cast<uint16_t>(addr); }
uint16_t segment_of(uint32_t addr) { return static_cast<uint16_t>(addr >> 16); }

bool shown(const scr_field_type* f) { return f->scrn == 0 || f->scrn == cur_scrn_g; }

// The bytes a window may show: its count, never past its buffer.
int window_bytes(const scr_window_type* w) {
  return static_cast<int>(std::min<size_t>(w->count, field_window_capacity(w)));
}

// A failed fetch shows "?", except on the portable while it sleeps: it then
// keeps showing what it had.
// Shows or stops showing "?"; a change is repainted at once, not at the next
// background refresh.
void show_unknown(scr_field_type* f, bool unknown) {
  if (scr_is_flag(f, kFlUnknown) == unknown) return;
  if (unknown) {
    scr_set_flag(f, kFlUnknown);
  } else {
    scr_clr_flag(f, kFlUnknown);
  }
  key_repaint_soon();
}

void fetch_failed(scr_field_type* f) {
  if (!poll_handset_asleep()) show_unknown(f, true);
}

// A cell that crosses the window's end is dropped whole: index 15 with size 2 in a 16-byte window
// writes nothing. Bytes go in low first.
void store_cell(scr_window_type* w, int index, int size, uint32_t value) {
  if (index < 0 || index + size > window_bytes(w)) return;
  for (int k = 0; k < size; ++k) w->buf[index + k] = static_cast<uint8_t>(value >> (8 * k));
}

// Sends a poke of cell c; the grid takes the new value once the handset
// answered (with the right code, when code_checked).
void send_poke(scr_field_type* f, const scr_cell_change* c, poll_slot& slot, const uint8_t* pkt,
               uint16_t len, bool code_checked) {
  const poll_rsp r = poll_request_on(slot, pkt, len, len);
  // Without code_checked a received answer is enough, whatever its code; with it, a refusal that
  // did arrive leaves the grid as it was.
  if (code_checked ? r.counts() : slot.req.status == kStatusReceived)
    store_cell(win(f), c->index, c->size, c->value);
}

// arg is a pointer passed as an integer. Limiting the size to 1, 2 or 4 here is what keeps the
// byte loops of the pokes within their packets.
const scr_cell_change* cell_of(uintptr_t arg) {
  const auto* c = reinterpret_cast<const scr_cell_change*>(arg);
  if (c == nullptr || (c->size != 1 && c->size != 2 && c->size != 4)) return nullptr;
  return c;
}

void draw_label(const scr_field_type* f, uint8_t attr) {
  if (f->label != nullptr && shown(f)) scr_draw(f->lcol, f->lrow, attr, f->label);
}

// ---- Memory windows.

int memory_fetch(scr_field_type* f) {
  scr_window_type* w = win(f);
  // 0 means no exchange took place, so the rotation goes straight on to the next slot. A parked or
  // hidden window ends here too.
  if (w == nullptr || !window_on(f) || !shown(f)) return 0;
  const bool asleep = poll_handset_asleep();
  const int count = window_bytes(w);
  // Types other than 1 and 2 are fetched as bytes. The unit picks the command code and also the
  // count sent: 16 bytes are 16, 8 or 4 units.
  const int unit = w->dtype == 1 ? 2 : w->dtype == 2 ? 4 : 1;
  const auto code = static_cast<uint8_t>(unit == 1 ? 2 : unit == 2 ? 3 : 4);
  for (int done = 0; done < count; done += kChunk) {
    const int chunk = std::min(kChunk, count - done);
    uint8_t pkt[7] = {code};
    // The offset wraps in 16 bits without carrying into the segment: from 1234:FFF8 the second
    // chunk is asked for at 1234:0008.
    const uint32_t addr = static_cast<uint32_t>(segment_of(w->addr)) << 16 |
                          static_cast<uint16_t>(offset_of(w->addr) + done);
    le_put32(pkt + 1, addr);
    le_put16(pkt + 5, static_cast<uint16_t>(chunk / unit));
    const poll_rsp r = poll_request_on(com_buf2, pkt, sizeof pkt, 23);
    const LeView v(r.p, r.n);
    // The address must come back unchanged and the whole chunk must follow the 7-byte header;
    // otherwise bytes belonging to another place could land in the grid.
    const bool good = r.counts() && v.u32(1) == addr && v.has(7, static_cast<size_t>(chunk));
    if (asleep) scr_draw(f->lcol + kSleepMarkCol, f->lrow, good ? 0x02 : 0x04, kSleepMark);
    if (!good) {
      fetch_failed(f);
      // A failed exchange still counts as this window's turn. Chunks copied before the failure
      // stay in the buffer.
      return 1;
    }
    std::memcpy(w->buf + done, r.p + 7, static_cast<size_t>(chunk));
  }
  // The "?" is cleared only after the last chunk, so a window that is half fetched does not lose
  // its mark.
  show_unknown(f, false);
  return 1;
}

// c must have passed cell_of, so it is not null and its size fits. After 6 header bytes the packet
// has room for 4 or 8 data bytes, and a shorter value goes out padded with zeros.
void memory_poke(scr_field_type* f, const scr_cell_change* c) {
  scr_window_type* w = win(f);
  const auto code = static_cast<uint8_t>(c->size == 1 ? 5 : c->size == 2 ? 6 : 7);
  const uint16_t len = c->size == 4 ? 14 : 10;
  uint8_t pkt[14] = {code};
  le_put16(pkt + 1, static_cast<uint16_t>(offset_of(w->addr) + c->index));
  le_put16(pkt + 3, segment_of(w->addr));
  pkt[5] = 1;
  for (int k = 0; k < c->size; ++k) pkt[6 + k] = static_cast<uint8_t>(c->value >> (8 * k));
  send_poke(f, c, com_buf1, pkt, len, false);
}

void blank_rows(const scr_field_type* f, std::initializer_list<int> rows) {
  for (int r : rows) scr_draw(f->vcol - 1, f->vrow + r, 0x07, kGridBlank);
}

// The windows that give way to a zoomed one.
struct zoom_followers {
  scr_field_type* f[2];
  int n;
};

// The group is the low byte of the zoomed field's owner_w; n = 0 marks a window that does not
// zoom.
zoom_followers followers(int group) {
  switch (group) {
    case 1:
      return {{&fld_subwindow[0], &fld_subwindow[1]}, 2};
    case 2:
      return {{&fld_window[2], &fld_window[3]}, 2};
    case 3:
      return {{&fld_window[5], nullptr}, 1};
    default:
      return {{nullptr, nullptr}, 0};
  }
}

void zoom(scr_field_type* f) {
  scr_window_type* w = win(f);
  const int group = f->owner_w & 0xFF;
  const zoom_followers z = followers(group);
  const int small = group == 3 ? 32 : 16;
  if (z.n == 0 || (w->count != small && w->count != kWindowBufBytes)) return;
  if (w->count == small) {
    for (int i = 0; i < z.n; ++i) {
      z.f[i]->scrn = kScrParked;
      z.f[i]->owner &= 0xFF00;  // off while parked; the cell attribute keeps the earlier state
    }
    w->count = kWindowBufBytes;
    blank_rows(f, {17, 18});
    return;
  }
  w->count = static_cast<uint8_t>(small);
  if (group == 3) {
    blank_rows(f, {9, 10, 11});
  } else {
    blank_rows(f, {5, 6, 7, 12, 13, 14});
  }
  for (int i = 0; i < z.n; ++i) {
    scr_field_type* g = z.f[i];
    // The screen must be set before the label is drawn, as draw_label skips a field that is not
    // shown.
    g->scrn = kScrMain;
    const scr_window_type* gw = win(g);
    if (gw != nullptr && gw->attr == kCellOn) window_switch(g, true);
    draw_label(g, window_on(g) ? 0x0F : 0x07);
  }
}

void toggle(scr_field_type* f) {
  // Switching first matters: it changes the bright bit in lattr, which the label is then drawn
  // with.
  window_switch(f, !window_on(f));
  draw_label(f, f->lattr);
}

// ---- Vocoder and NV windows.

// Asks for a window's bytes with pkt and copies `copy` of them from byte
// `from` of the answer; "?" when fewer than `need` came.
void fetch_window(scr_field_type* f, poll_slot& slot, const uint8_t* pkt, uint16_t len,
                  uint16_t rsp_len, size_t from, size_t need, size_t copy) {
  const poll_rsp r = poll_request_on(slot, pkt, len, rsp_len);
  // need covers the full answer's data even when copy is smaller, so a truncated answer is refused
  // although the window might have been filled from it.
  if (!LeView(r.p, r.n).has(from, need)) {
    fetch_failed(f);
    return;
  }
  std::memcpy(win(f)->buf, r.p + from, copy);
  show_unknown(f, false);
}

void voc_fetch(scr_field_type* f, poll_slot& slot) {
  uint8_t pkt[3] = {13};
  le_put16(pkt + 1, offset_of(win(f)->addr));
  fetch_window(f, slot, pkt, sizeof pkt, 19, 3, kVocFetch,
               static_cast<size_t>(std::min(kVocFetch, window_bytes(win(f)))));
}

void nv_fetch(scr_field_type* f, poll_slot& slot) {
  uint8_t pkt[4] = {17, 0, 0, kNvFetch};
  le_put16(pkt + 1, offset_of(win(f)->addr));
  fetch_window(f, slot, pkt, sizeof pkt, 36, 4, kNvFetch,
               std::min<size_t>(kNvFetch, field_window_capacity(win(f))));
}

// The vocoder window is fetched at most once every kVocTicks.
int voc_poll(scr_field_type* f) {
  if (!window_on(f) || vek_timer_running(&voc_timer)) return 0;
  TCB_TYP* self = vek_self();
  if (voc_timer_task != self) {
    vek_def_timer(&voc_timer, self, 0);
    voc_timer_task = self;
  }
  // Started before the exchange, so the time spent waiting for the answer counts towards the 7
  // ticks.
  vek_set_timer(&voc_timer, kVocTicks);
  voc_fetch(f, com_buf6);
  return 1;
}

// There is no test of window_on: a new address is fetched even for a window that is off.
void voc_refetch(scr_field_type* f) { voc_fetch(f, com_buf5); }

void voc_poke(scr_field_type* f, const scr_cell_change* c) {
  scr_window_type* w = win(f);
  uint8_t pkt[5] = {14};
  // Vocoder addresses count 16-bit words while the index counts bytes: index 6 is address + 3.
  le_put16(pkt + 1, static_cast<uint16_t>(offset_of(w->addr) + c->index / 2));
  le_put16(pkt + 3, static_cast<uint16_t>(c->value));
  send_poke(f, c, com_buf5, pkt, sizeof pkt, false);
}

int nv_poll(scr_field_type* f) {
  if (!window_on(f)) return 0;
  nv_fetch(f, com_buf9);
  return 1;
}

void nv_refetch(scr_field_type* f) { nv_fetch(f, com_buf8); }

void nv_poke(scr_field_type* f, const scr_cell_change* c) {
  scr_window_type* w = win(f);
  // Every byte of the cell, low byte first: the order in which the window
  // shows a word or a double word.
  uint8_t pkt[36] = {18};
  // NV addresses count bytes, so the index is added as it is. The packet goes out at its full 36
  // bytes whatever the cell size, the unused data zero.
  le_put16(pkt + 1, static_cast<uint16_t>(offset_of(w->addr) + c->index));
  pkt[3] = c->size;
  for (int k = 0; k < c->size; ++k) pkt[4 + k] = static_cast<uint8_t>(c->value >> (8 * k));
  // The handset can answer an NV write with a refusal, so here the code is checked before the grid
  // takes the value.
  send_poke(f, c, com_buf8, pkt, sizeof pkt, true);
}

// How one kind of handset window is served; the handler's cases are the same
// for the memory, vocoder and NV windows.
struct window_kind {
  int (*poll)(scr_field_type* f);  // 1 when it made an exchange
  // After an address change: nullptr keeps the whole address (segment and
  // offset) and fetches at the next poll; otherwise only the offset is kept
  // and this fetches at once.
  void (*refetch)(scr_field_type* f);
  void (*poke)(scr_field_type* f, const scr_cell_change* c);
  bool zooms;  // Ctrl-Z zooms it
};

int window_func(const window_kind& kind, int op, scr_field_type* f, uintptr_t arg) {
  scr_window_type* w = win(f);
  if (w == nullptr || w->buf == nullptr) return 0;
  switch (op) {
    case kScrOpPoll:
      return kind.poll(f);
    case kScrOpChanged:
      if (kind.refetch == nullptr) {
        w->addr = static_cast<uint32_t>(arg);
      } else {
        // Only the low half counts: 0x12340020 becomes 0x0020. It must be stored before the fetch,
        // which reads it from the window.
        w->addr = offset_of(static_cast<uint32_t>(arg));
        kind.refetch(f);
      }
      return 0;
    case kScrOpCell:
      if (const scr_cell_change* c = cell_of(arg)) kind.poke(f, c);
      return 0;
    case kScrOpKey:
      if (arg == 'O') toggle(f);
      if (arg == kKeyCtrlZ && kind.zooms) zoom(f);
      return 0;
    default:
      return 0;
  }
}

// ---- The PC window.

uint32_t linear(uint32_t addr) {
  // 1234:5678 is 0x12340 + 0x5678 = 0x179B8, which the modulus brings to 0x79B8.
  return (static_cast<uint32_t>(segment_of(addr)) * 16 + offset_of(addr)) % kPcAreaSize;
}

// The grid has no buffer of its own but points into the area, so this must run after each change
// of addr; the area's tail covers a start near its end.
void pc_place(scr_window_type* w) { w->buf = pc_area + linear(w->addr); }

void pc_write(uint32_t at, uint8_t b) {
  at %= kPcAreaSize;
  pc_area[at] = b;
  // The area's first bytes exist twice. Leaving out this copy would make a grid that runs over the
  // end show old bytes.
  if (at < kWindowBufBytes) pc_area[kPcAreaSize + at] = b;
}

// ---- Port pairs.

int pair_of(const scr_field_type* f, bool* is_value) {
  // A field is recognised by its address within the two arrays; for another field the result is -1
  // and is_value is not written.
  if (f >= fld_port_addr && f < fld_port_addr + kPortPairs) {
    *is_value = false;
    return static_cast<int>(f - fld_port_addr);
  }
  if (f >= fld_port_val && f < fld_port_val + kPortPairs) {
    *is_value = true;
    return static_cast<int>(f - fld_port_val);
  }
  return -1;
}

bool wide(int pair) { return fld_port_val[pair].type == kFtHex16; }

void marker(int pair, const char* text) {
  if (cur_scrn_g == kScrMain) scr_draw(kMarkerCol, 8 + pair, 0x07, text);
}

void port_exchange(int pair, bool write, bool continuous, bool from_key) {
  scr_field_type& val = fld_port_val[pair];
  // The same Ctrl key pressed again stops the repetition and sends nothing. A poll arrives with
  // its flag set as well, so from_key must be tested or the first poll would end it.
  if (from_key && continuous && (write ? dowrite_g : doread_g)[pair]) {
    marker(pair, "  ");
    doread_g[pair] = dowrite_g[pair] = 0;
    return;
  }
  // Clearing both before setting one keeps a pair from reading and writing continuously at once.
  doread_g[pair] = dowrite_g[pair] = 0;
  if (continuous) (write ? dowrite_g : doread_g)[pair] = 1;
  marker(pair, write ? (continuous ? "^W" : " W") : (continuous ? "^R" : " R"));
  poll_slot& slot = from_key ? com_buf3 : com_buf4;
  const bool w16 = wide(pair);
  uint8_t pkt[5] = {};
  le_put16(pkt + 1, static_cast<uint16_t>(fld_port_addr[pair].data));
  poll_rsp r;
  if (write) {
    pkt[0] = w16 ? 9 : 8;
    le_put16(pkt + 3, static_cast<uint16_t>(w16 ? val.data : val.data & 0xFF));
    const uint16_t len = w16 ? 5 : 4;
    r = poll_request_on(slot, pkt, len, len);
  } else {
    pkt[0] = w16 ? 11 : 10;
    r = poll_request_on(slot, pkt, 3, w16 ? 5 : 4);
    const LeView v(r.p, r.n);
    std::optional<uint16_t> got = v.u16(3);
    if (!w16) got = v.u8(3);
    if (got) val.data = *got;
    if (!got) r.n = 0;
  }
  if (r.counts()) {
    show_unknown(&val, false);
  } else {
    show_unknown(&val, true);
  }
}

}  // namespace

uint8_t pc_area_byte(uint32_t linear_addr) { return pc_area[linear_addr % kPcAreaSize]; }

bool window_on(const scr_field_type* f) { return (f->owner & 0xFF) != 0; }

void window_switch(scr_field_type* f, bool on) {
  f->owner = static_cast<uint16_t>((f->owner & 0xFF00) | (on ? 1 : 0));
  if (scr_window_type* w = win(f)) w->attr = on ? kCellOn : kCellOff;
  f->lattr = static_cast<uint8_t>(on ? f->lattr | kLabelBright : f->lattr & ~kLabelBright);
}

int mobile_memory_window_func(int op, scr_field_type* f, uintptr_t arg) {
  static constexpr window_kind kMemory{memory_fetch, nullptr, memory_poke, true};
  return window_func(kMemory, op, f, arg);
}

int mobile_vocoder_window_func(int op, scr_field_type* f, uintptr_t arg) {
  static constexpr window_kind kVocoder{voc_poll, voc_refetch, voc_poke, false};
  return window_func(kVocoder, op, f, arg);
}

int mobile_nv_window_func(int op, scr_field_type* f, uintptr_t arg) {
  static constexpr window_kind kNv{nv_poll, nv_refetch, nv_poke, false};
  return window_func(kNv, op, f, arg);
}

int pc_memory_window_func(int op, scr_field_type* f, uintptr_t arg) {
  scr_window_type* w = win(f);
  if (w == nullptr) return 0;
  if (op == kScrOpChanged) {
    w->addr = static_cast<uint32_t>(arg);
    pc_place(w);
  } else if (op == kScrOpCell) {
    const scr_cell_change* c = cell_of(arg);
    if (c == nullptr || c->index + c->size > window_bytes(w)) return 0;
    // The edit shows in the grid without a copy into it, because buf points at the bytes pc_write
    // changes. A cell past the area's end wraps to its beginning there.
    const uint32_t at = linear(w->addr) + c->index;
    for (int k = 0; k < c->size; ++k)
      pc_write(at + static_cast<uint32_t>(k), static_cast<uint8_t>(c->value >> (8 * k)));
  }
  return 0;
}

int outp_func(int op, scr_field_type* f, uintptr_t arg) {
  bool is_value = false;
  // Either field of a pair serves: the pair's number is worked out from the field, so R or W on
  // the address acts on the value.
  const int pair = pair_of(f, &is_value);
  if (pair < 0) return 0;
  if (op == kScrOpChanged) {
    const uint32_t mask = is_value && !wide(pair) ? 0xFF : 0xFFFF;
    f->data = arg & mask;
    marker(pair, "  ");
    if (is_value) scr_clr_flag(f, kFlUnknown);
    return 0;
  }
  if (op != kScrOpPoll && op != kScrOpKey) return 0;
  const bool from_key = op == kScrOpKey;
  switch (arg) {
    case 'R':
      port_exchange(pair, false, false, from_key);
      return 1;
    case kKeyCtrlR:
      port_exchange(pair, false, true, from_key);
      return 1;
    case 'W':
      port_exchange(pair, true, false, from_key);
      return 1;
    case kKeyCtrlW:
      port_exchange(pair, true, true, from_key);
      return 1;
    default:
      return 0;
  }
}

int generic_func(int op, scr_field_type* f, uintptr_t arg) {
  if (op != kScrOpChanged || f == nullptr) return 0;
  // Text is copied into the field's own storage; for other types arg itself is kept, so a pointer
  // given here must stay valid while the field uses it.
  if (f->type == kFtText) return field_text_store(op, f, arg);
  f->data = arg;
  return 0;
}

void main_scrn_step() {
  // The nine memory windows, the vocoder window, the NV window, then the
  // pairs that read continuously and those that write continuously.
  constexpr int kWindows = 11;
  constexpr int kSlots = kWindows + 2 * kPortPairs;
  scr_field_type* const windows[kWindows] = {
      &fld_window[0], &fld_subwindow[0], &fld_subwindow[1], &fld_window[1],
      &fld_window[2], &fld_window[3],    &fld_window[4],    &fld_window[5],
      &fld_window[6], &fld_voc_window,   &fld_nv_window,
  };
  for (int k = 0; k < kSlots; ++k) {
    const int slot = (rotation + k) % kSlots;
    int served = 0;
    if (slot < kWindows) {
      scr_field_type* f = windows[slot];
      if (f->action != nullptr) served = f->action(kScrOpPoll, f, 0);
    } else if (slot < kWindows + kPortPairs) {
      const int pair = slot - kWindows;
      if (doread_g[pair]) served = outp_func(kScrOpPoll, &fld_port_addr[pair], kKeyCtrlR);
    } else {
      const int pair = slot - kWindows - kPortPairs;
      if (dowrite_g[pair]) served = outp_func(kScrOpPoll, &fld_port_addr[pair], kKeyCtrlW);
    }
    if (served) {
      // Serving slot 10 makes the next call begin at 11; when nothing is served the place stays.
      rotation = (slot + 1) % kSlots;
      return;
    }
  }
}

void kv_main_init() {
  for (scr_field_type& f : fld_window) f.action = mobile_memory_window_func;
  for (scr_field_type& f : fld_subwindow) f.action = mobile_memory_window_func;
  fld_nv_window.action = mobile_nv_window_func;
  fld_voc_window.action = mobile_vocoder_window_func;
  fld_pc_window.action = pc_memory_window_func;
  for (int i = 0; i < kPortPairs; ++i) {
    fld_port_addr[i].action = outp_func;
    fld_port_val[i].action = outp_func;
  }
  fld_log_name.action = generic_func;
  std::memset(doread_g, 0, sizeof doread_g);
  std::memset(dowrite_g, 0, sizeof dowrite_g);
  kv_main_restored();
}

void kv_main_restored() { pc_place(&win_pc); }

void kv_main_reset() {
  rotation = 0;
  voc_timer = TIM_TYP{};
  // Goes together with the line above: a cleared timer has to be defined again before voc_poll
  // starts it.
  voc_timer_task = nullptr;
  std::memset(doread_g, 0, sizeof doread_g);
  std::memset(dowrite_g, 0, sizeof dowrite_g);
}

/*
 * Turns the editable fields, their windows and the log mask into one byte image and back. Saving
 * builds the image and replaces the file with it; restoring checks stamp, total size and every
 * record against the running fields, and only then copies state into them. The size calculation,
 * the writer and the reader walk the same edit table in the same order, so a change to the layout
 * has to be made in all of them. The analyzer's options travel inside one field, packed and
 * unpacked here.
 */
#include "core/kv_setup.h"

#include <cstring>

#include "core/kv.h"
#include "core/kv_keys.h"
#include "core/le_bytes.h"
#include "log/kvlogint.h"
#include "platform/setup_file.h"
#include "screen/kv_field.h"

namespace {

// The operator's log mask is the log capture's.
uint32_t kept_mask_get() { return log_mask_g; }
void kept_mask_set(uint32_t m) { log_mask_g = m; }

const char* refusal = nullptr;

// Flags that describe what a field is rather than its state.
constexpr uint8_t kShapeFlags = kFlTypeLock | kFlWord | kFlNoRefresh | kFlReadOnly;

// A window field's data holds the address of its window record; null comes back for other types
// and for a window field without a record.
scr_window_type* window_of(const scr_field_type* f) {
  return f->type == kFtWindow ? reinterpret_cast<scr_window_type*>(f->data) : nullptr;
}

// The table ends at the entry with a null field. One plain field and one window field give 18 + 30
// + (30 + 16) + 4 = 98 bytes.
size_t image_size(const scr_edit_type* edits) {
  size_t n = kSetupStampBytes + kSetupMaskBytes;
  for (const scr_edit_type* e = edits; e && e->field; ++e) {
    n += kSetupFieldBytes + (e->field->type == kFtWindow ? kSetupWindowBytes : 0);
  }
  return n;
}

void put_field(uint8_t* p, const scr_field_type& f) {
  // Clearing first leaves zeros in bytes 4-7, 11 and 18-21, and in the data slot at 14 when the
  // type lies past kFtDec32.
  std::memset(p, 0, kSetupFieldBytes);
  p[0] = f.scrn;
  p[1] = f.lcol;
  p[2] = f.lrow;
  p[3] = f.lattr;
  p[8] = f.vcol;
  p[9] = f.vrow;
  p[10] = f.vattr;
  le_put16(p + 12, f.type);
  if (f.type <= kFtDec32) le_put32(p + 14, static_cast<uint32_t>(f.data));
  le_put16(p + 22, f.owner);
  le_put16(p + 24, f.refreshed);
  p[26] = f.flags;
  p[27] = f.owner_b;
  le_put16(p + 28, f.owner_w);
}

void put_window(uint8_t* p, const scr_window_type* w) {
  std::memset(p, 0, kSetupWindowBytes);
  // A window field without a record still takes up its 16 zero bytes, so the offsets of later
  // records hold.
  if (w == nullptr) return;
  le_put32(p, w->addr);
  le_put16(p + 4, w->dtype);
  p[6] = w->col;
  p[7] = w->row;
  p[8] = w->attr;
  p[9] = w->count;
  p[14] = static_cast<uint8_t>(w->cursor);
}

// One record as read, before it is taken.
struct saved_field {
  scr_field_type f;
  scr_window_type w;
};

// The values are dereferenced without a test, so v must hold at least the 30 field bytes;
// kv_setup_apply compares the total size before it calls this.
saved_field read_record(LeView v) {
  saved_field s{};
  s.f.scrn = *v.u8(0);
  s.f.lcol = *v.u8(1);
  s.f.lrow = *v.u8(2);
  s.f.lattr = *v.u8(3);
  s.f.vcol = *v.u8(8);
  s.f.vrow = *v.u8(9);
  s.f.vattr = *v.u8(10);
  s.f.type = *v.u16(12);
  s.f.data = *v.u32(14);
  s.f.owner = *v.u16(22);
  s.f.refreshed = *v.u16(24);
  s.f.flags = *v.u8(26);
  s.f.owner_b = *v.u8(27);
  s.f.owner_w = *v.u16(28);
  if (s.f.type == kFtWindow && v.has(kSetupFieldBytes, kSetupWindowBytes)) {
    const LeView w = v.sub(kSetupFieldBytes);
    s.w.addr = *w.u32(0);
    s.w.dtype = *w.u16(4);
    s.w.col = *w.u8(6);
    s.w.row = *w.u8(7);
    s.w.attr = *w.u8(8);
    s.w.count = *w.u8(9);
    // The cursor is signed: -1 is stored as 0xFF and must come back as -1.
    s.w.cursor = static_cast<int8_t>(*w.u8(14));
  }
  return s;
}

bool parked_screen(uint8_t s) { return s == kScrMain || s == kScrParked; }

// The counts a window may show: its own, and for a zoomable one both sizes.
bool count_fits(const scr_field_type& run, const scr_window_type& rw, uint8_t count) {
  if (count == 0 || count % 4 != 0 || count > field_window_capacity(&rw)) return false;
  if (count == rw.count) return true;
  // The low byte of owner_w picks the pair of sizes. A window in group 3 may be saved with 32 or
  // kWindowBufBytes, whichever of them it shows now.
  const int group = run.owner_w & 0xFF;
  if (group == 1 || group == 2) return count == 16 || count == kWindowBufBytes;
  if (group == 3) return count == 32 || count == kWindowBufBytes;
  return false;
}

// Does the saved record fit the running field? The layout (positions, type,
// the flags that shape the field, what the owner word names) is this build's;
// only the state may differ.
bool fits(const scr_field_type& run, const saved_field& s) {
  const scr_field_type& f = s.f;
  if (f.type != run.type) return false;
  if (f.lcol != run.lcol || f.lrow != run.lrow || f.vcol != run.vcol || f.vrow != run.vrow)
    return false;
  if ((f.flags & kShapeFlags) != (run.flags & kShapeFlags)) return false;
  const scr_window_type* rw = window_of(&run);
  if (run.type != kFtWindow || rw == nullptr) {
    return f.scrn == run.scrn && f.owner == run.owner;
  }
  // A window: on or off, parked while another is zoomed, in its zoom group.
  if (f.scrn != run.scrn && !(parked_screen(f.scrn) && parked_screen(run.scrn))) return false;
  // Only the low byte of owner may differ, and only as 0 or 1: a running 0x0300 accepts 0x0301 but
  // refuses 0x0302 and 0x0401.
  if ((f.owner & 0xFF) > 1 || (f.owner & 0xFF00) != (run.owner & 0xFF00) ||
      f.owner_w != run.owner_w)
    return false;
  const scr_window_type& w = s.w;
  if (w.col != rw->col || w.row != rw->row || w.dtype > 3) return false;
  if ((run.flags & kFlTypeLock) && w.dtype != rw->dtype) return false;
  if (!count_fits(run, *rw, w.count)) return false;
  // Apart from -1, the cursor must lie inside the saved count, not the running one: with 16,
  // positions 0 to 15 pass.
  return w.cursor == -1 || (w.cursor >= 0 && w.cursor < w.count);
}

// Call it only after fits has accepted the record: positions and type are not copied because they
// are already equal. Data past kFtDec32 is left alone, since the file holds zero there and would
// wipe out an address.
void take(scr_field_type* run, const saved_field& s) {
  const scr_field_type& f = s.f;
  run->scrn = f.scrn;
  run->lattr = f.lattr;
  run->vattr = f.vattr;
  if (run->type <= kFtDec32) run->data = f.data;
  run->owner = f.owner;
  run->refreshed = f.refreshed;
  run->flags = f.flags;
  run->owner_b = f.owner_b;
  run->owner_w = f.owner_w;
  if (scr_window_type* w = window_of(run)) {
    w->addr = s.w.addr;
    w->dtype = s.w.dtype;
    w->attr = s.w.attr;
    w->count = s.w.count;
    w->cursor = s.w.cursor;
  }
}

void own_get_ta_options() { stat_camera = ta_options_unpack(fld_ta_options).stat_camera; }

// Unpacks the field first because packing rewrites all of its data; the other options would
// otherwise be lost.
void own_save_ta_options() {
  ta_option_set s = ta_options_unpack(fld_ta_options);
  s.stat_camera = stat_camera;
  ta_options_pack(s, &fld_ta_options);
}

}  // namespace

uint32_t (*setup_log_mask_get)() = kept_mask_get;
void (*setup_log_mask_set)(uint32_t) = kept_mask_set;

const char* kv_setup_stamp() {
  static char stamp[kSetupStampBytes] = {};
  if (stamp[0] == '\0') setup_build_stamp(stamp);
  return stamp;
}

std::vector<uint8_t> kv_setup_image() {
  const scr_edit_type* edits = field_tables().edits;
  std::vector<uint8_t> out(image_size(edits), 0);
  uint8_t* p = out.data();
  std::memcpy(p, kv_setup_stamp(), kSetupStampBytes);
  p += kSetupStampBytes;
  for (const scr_edit_type* e = edits; e && e->field; ++e) {
    put_field(p, *e->field);
    p += kSetupFieldBytes;
    if (e->field->type == kFtWindow) {
      put_window(p, window_of(e->field));
      p += kSetupWindowBytes;
    }
  }
  le_put32(p, setup_log_mask_get());
  return out;
}

const char* kv_setup_apply(const uint8_t* data, size_t n) {
  const scr_edit_type* edits = field_tables().edits;
  const LeView v(data, n);
  // The search for a zero within the 18 bytes comes before strcmp, which could otherwise run on
  // past the stamp.
  if (!v.has(0, kSetupStampBytes) || std::memchr(data, 0, kSetupStampBytes) == nullptr ||
      std::strcmp(reinterpret_cast<const char*>(data), kv_setup_stamp()) != 0) {
    return "it was written by another build";
  }
  // This exact match keeps every record and the final mask within the data for the reads below.
  if (n != image_size(edits)) return "its size does not fit this build";
  // Every record is checked before any is taken: a file is used whole or not at all.
  size_t at = kSetupStampBytes;
  for (const scr_edit_type* e = edits; e && e->field; ++e) {
    const size_t len = kSetupFieldBytes + (e->field->type == kFtWindow ? kSetupWindowBytes : 0);
    const LeView rec = v.sub(at, len);
    // The type is compared first because the running field's type, not the saved one, decided the
    // record's length.
    if (*rec.u16(12) != e->field->type || !fits(*e->field, read_record(rec))) {
      return "a record does not fit its field";
    }
    at += len;
  }
  at = kSetupStampBytes;
  for (const scr_edit_type* e = edits; e && e->field; ++e) {
    const size_t len = kSetupFieldBytes + (e->field->type == kFtWindow ? kSetupWindowBytes : 0);
    take(e->field, read_record(v.sub(at, len)));
    at += len;
  }
  setup_log_mask_set(*v.u32(at));
  return nullptr;
}

bool kv_setup_save() {
  const std::vector<uint8_t> image = kv_setup_image();
  return setup_file_replace(kSetupFileName, image.data(), image.size());
}

bool kv_setup_restore() {
  // Cleared on each attempt, so false with a null refusal means the file was not read, while false
  // with a text means it was refused.
  refusal = nullptr;
  std::vector<uint8_t> bytes;
  if (!setup_file_read(kSetupFileName, image_size(field_tables().edits), &bytes)) return false;
  refusal = kv_setup_apply(bytes.data(), bytes.size());
  return refusal == nullptr;
}

const char* kv_setup_refusal() { return refusal; }

void ta_options_pack(const ta_option_set& s, scr_field_type* field) {
  uint32_t v = static_cast<uint32_t>(s.botm) << 16;
  // 32 for every halving that brings scale down to 1 (at most three: bits 5-6).
  uint32_t k = 0;
  // Scale 8 is halved three times, so k is 3 and 96 is added; unpacking gives 1 << 3 = 8 again. A
  // scale that is no power of two is rounded down: 3 comes back as 2.
  for (unsigned scale = s.scale; scale > 1 && k < 3; scale /= 2) ++k;
  v += 32 * k;
  if (s.camera) v |= 8;
  if (s.do_se) v |= 2;
  if (s.vcr) v |= 4;
  if (s.stat_camera) v |= 16;
  field->data = v;
  // do_graph keeps its whole byte here, whereas the options held as single bits come back as 0 or
  // 1.
  field->owner_b = s.do_graph;
}

ta_option_set ta_options_unpack(const scr_field_type& field) {
  const auto v = static_cast<uint32_t>(field.data);
  ta_option_set s;
  s.botm = static_cast<uint16_t>(v >> 16);
  s.scale = static_cast<uint8_t>(1u << ((v >> 5) & 3));
  s.stat_camera = (v >> 4) & 1;
  s.camera = (v >> 3) & 1;
  s.vcr = (v >> 2) & 1;
  s.do_se = (v >> 1) & 1;
  s.do_graph = field.owner_b;
  return s;
}

void kv_setup_init() {
  // Only empty hooks are filled, so hooks that were set earlier stay in place.
  if (kv_key_hooks.get_ta_options == nullptr) kv_key_hooks.get_ta_options = own_get_ta_options;
  if (kv_key_hooks.save_ta_options == nullptr) kv_key_hooks.save_ta_options = own_save_ta_options;
}

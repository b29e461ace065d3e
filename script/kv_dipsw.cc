/*
 * Keeps one 16-bit mask in step between the handset, the screen fields and the command line. Edits
 * from the bit fields or the mask field meet in dipsw_mask_func, which changes local state only; a
 * separate send passes the mask to the handset through dipsw_exchange. Entering the screen
 * replaces unsent edits if the read succeeds.
 */
#include "script/kv_dipsw.h"

#include <cstring>

#include "script/ctl_link.h"

uint16_t dipsw_mask_g = 0;
uint8_t req_msg_dipsw[kReqMsgSize];
uint8_t rsp_msg_dipsw[kRspMsgSize];
diag_req_type com_buf_dipsw;

namespace {

// The record is used from two tasks; the executive does not slice time, so a
// plain flag keeps the second requester from queueing it twice.
bool dipsw_busy = false;

// Leaves *length untouched when the record is busy, so callers preset it to 0.
bool dipsw_exchange(uint8_t code, size_t* length) {
  if (dipsw_busy) return false;
  dipsw_busy = true;
  req_msg_dipsw[kPktOffset] = code;
  const ctl_reply r = com_exchange(&com_buf_dipsw, req_msg_dipsw, 3, rsp_msg_dipsw, 3);
  dipsw_busy = false;
  *length = r.rx_len;
  return ctl_ok(r, rsp_msg_dipsw, code);
}

}  // namespace

void dipsw_set_mask(uint16_t mask) {
  le_put16(req_msg_dipsw + kPktOffset + 1, mask);
  size_t length = 0;
  dipsw_exchange(kCodeDipSet, &length);
}

bool dipsw_get_mask() {
  size_t length = 0;
  // A full answer is the code and two mask bytes; anything shorter leaves the old mask standing.
  if (!dipsw_exchange(kCodeDipGet, &length) || length < 3) return false;
  dipsw_mask_g = LeView(rsp_msg_dipsw + kPktOffset, length).u16(1).value_or(0);
  fld_dipsw_mask.data = dipsw_mask_g;
  return true;
}

// The keyboard task repaints the fields on its next pass (it runs these).
int dipsw_mask_func(int op, scr_field_type*, uintptr_t mask) {
  if (op != kScrOpPoll && op != kScrOpChanged) return 0;
  const uint16_t m = static_cast<uint16_t>(mask);
  for (int bit = 0; bit < kDipswBits; ++bit) {
    // Four bytes include the terminating NUL.
    memcpy(dipsw_bit_txt[bit], (m >> bit) & 1 ? "On " : "Off", 4);
  }
  dipsw_mask_g = m;
  fld_dipsw_mask.data = m;
  return 0;
}

int dipsw_mask_func2(int op, scr_field_type* field, uintptr_t key) {
  if (op != kScrOpKey || field == nullptr || field->owner >= kDipswBits) return 0;
  if (key != ' ' && key != 'O' && key != '\r') return 0;
  // The owner check above bounds the shift; owner 3 turns 0x0018 into 0x0010.
  dipsw_mask_g = static_cast<uint16_t>(dipsw_mask_g ^ (1u << field->owner));
  dipsw_mask_func(kScrOpChanged, &fld_dipsw_mask, dipsw_mask_g);
  return 0;
}

void act_dipsw(uint32_t mask) {
  dipsw_mask_g = static_cast<uint16_t>(mask);
  dipsw_set_mask(dipsw_mask_g);
}

void dipsw_status_set() { dipsw_set_mask(dipsw_mask_g); }

void dipsw_enter() {
  // The result is ignored: after a failed read the last known mask is shown.
  dipsw_get_mask();
  dipsw_mask_func(kScrOpPoll, &fld_dipsw_mask, dipsw_mask_g);
}

void dipsw_fields_init() {
  for (int bit = 0; bit < kDipswBits; ++bit) fld_dipsw_bit[bit].action = dipsw_mask_func2;
  fld_dipsw_mask.action = dipsw_mask_func;
}

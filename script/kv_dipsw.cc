#include "script/kv_dipsw.h"

#include <cstring>

#include "script/ctl_link.h"

uint16_t dipsw_mask_g = 0;
uint8_t req_msg_dipsw[kReqMsgSize];
uint8_t rsp_msg_dipsw[kRspMsgSize];
diag_req_type com_buf_dipsw;

namespace {

constexpr uint8_t kScr = 22;

constexpr const char* kBitLabels[kDipBits] = {
    "ON Voice transmit at full rate, OFF Full rate to 1/8 rate",
    "Sounder Mode",
    "TX Power on in ACQ and Sync.",
    "ON Rev Link PWR CTL disable, OFF Rev Link PWR CTL enable.",
    "ON Fwd Link Puncturing disable, OFF Fwd Link Puncturing enable.",
    "ON Fwd Link Scrambling disable, OFF Fwd Link Scrambling enable.",
    "Reverse Link Bozo mode ( Reload long code each 80ms frame ).",
    "IF Loopback",
    "ON turns Sleep Mode off",
    "ON to suppress VOX and audio filters",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
};

// The record is used from two tasks; the executive does not slice time, so a
// plain flag keeps the second requester from queueing it twice.
bool dipsw_busy = false;

bool dipsw_exchange(uint8_t code, size_t* length) {
  if (dipsw_busy) return false;
  dipsw_busy = true;
  req_msg_dipsw[kPktOffset] = code;
  const ctl_reply r = ctl_exchange(&com_buf_dipsw, req_msg_dipsw, rsp_msg_dipsw, 3, 3);
  dipsw_busy = false;
  *length = r.length;
  return ctl_ok(r, rsp_msg_dipsw, code);
}

scr_field_type bit_field(int bit) {
  scr_field_type f{};
  f.scrn = kScr;
  f.lcol = 9;
  f.lrow = static_cast<uint8_t>(7 + bit);
  f.lattr = 0x0F;
  f.label = kBitLabels[bit];
  f.vcol = 5;
  f.vrow = static_cast<uint8_t>(7 + bit);
  f.vattr = 0x02;
  f.type = kFtStr;
  f.data = scr_ptr(dipsw_bit_txt[bit]);
  f.action = dipsw_mask_func2;
  f.owner = static_cast<uint16_t>(bit);
  return f;
}

scr_field_type mask_field() {
  scr_field_type f{};
  f.scrn = kScr;
  f.lcol = 3;
  f.lrow = 5;
  f.lattr = 0x0E;
  f.label = "Dip Switch Mask: ";
  f.vcol = 21;
  f.vrow = 5;
  f.vattr = 0x07;
  f.type = kFtHex16;
  f.data = 0;
  f.action = dipsw_mask_func;
  f.owner = kDipMaskOwner;
  return f;
}

}  // namespace

char dipsw_bit_txt[kDipBits][4] = {"Off", "Off", "Off", "Off", "Off", "Off", "Off", "Off",
                                   "Off", "Off", "Off", "Off", "Off", "Off", "Off", "Off"};
scr_field_type dipsw_bit[kDipBits] = {
    bit_field(0),  bit_field(1),  bit_field(2),  bit_field(3),  bit_field(4),  bit_field(5),
    bit_field(6),  bit_field(7),  bit_field(8),  bit_field(9),  bit_field(10), bit_field(11),
    bit_field(12), bit_field(13), bit_field(14), bit_field(15),
};
scr_field_type fld_dipsw_mask = mask_field();

void dipsw_set_mask(uint16_t mask) {
  ctl_put16(req_msg_dipsw + kPktOffset, 1, mask);
  size_t length = 0;
  dipsw_exchange(kCodeDipSet, &length);
}

bool dipsw_get_mask() {
  size_t length = 0;
  if (!dipsw_exchange(kCodeDipGet, &length) || length < 3) return false;
  dipsw_mask_g = ctl_u16(rsp_msg_dipsw + kPktOffset, length, 1);
  fld_dipsw_mask.data = dipsw_mask_g;
  return true;
}

// The keyboard task repaints the fields on its next pass (it runs these).
int dipsw_mask_func(int op, scr_field_type*, uintptr_t mask) {
  if (op != kScrOpPoll && op != kScrOpChanged) return 0;
  const uint16_t m = static_cast<uint16_t>(mask);
  for (int bit = 0; bit < kDipBits; ++bit) {
    memcpy(dipsw_bit_txt[bit], (m >> bit) & 1 ? "On " : "Off", 4);
  }
  dipsw_mask_g = m;
  fld_dipsw_mask.data = m;
  return 0;
}

int dipsw_mask_func2(int op, scr_field_type* field, uintptr_t key) {
  if (op != kScrOpKey || field == nullptr || field->owner >= kDipBits) return 0;
  if (key != ' ' && key != 'O' && key != '\r') return 0;
  dipsw_mask_g = static_cast<uint16_t>(dipsw_mask_g ^ (1u << field->owner));
  dipsw_mask_func(kScrOpChanged, &fld_dipsw_mask, dipsw_mask_g);
  return 0;
}

void act_dipsw(uint32_t mask) {
  dipsw_mask_g = static_cast<uint16_t>(mask);
  dipsw_set_mask(dipsw_mask_g);
}

void dipsw_status_set() {
  dipsw_set_mask(dipsw_mask_g);
}

void dipsw_enter() {
  dipsw_get_mask();
  dipsw_mask_func(kScrOpPoll, &fld_dipsw_mask, dipsw_mask_g);
}

scr_field_type* const* dipsw_varys() {
  // Every field of the screen is editable; the varying list stays empty.
  static scr_field_type* const none[] = {nullptr};
  return none;
}

const scr_edit_type* dipsw_edits() {
  static scr_edit_type edits[kDipBits + 2] = {};
  if (edits[0].field == nullptr) {
    scr_field_type* b = dipsw_bit;
    edits[0] = {&fld_dipsw_mask, nullptr, &b[0], nullptr, nullptr};
    for (int i = 0; i < kDipBits; ++i) {
      edits[i + 1] = {&b[i], i == 0 ? &fld_dipsw_mask : &b[i - 1],
                      i == kDipBits - 1 ? nullptr : &b[i + 1], nullptr, nullptr};
    }
  }
  return edits;
}

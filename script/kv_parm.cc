#include "script/kv_parm.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "screen/kv_time.h"
#include "script/act_all.h"
#include "script/act_test.h"
#include "script/ctl_link.h"
#include "script/kvscript.h"

bool parm_fallback = false;

namespace {

constexpr const char* kUnknownTime = "\?\?/\?\?/\?\? \?\?:\?\?:\?\?";  // escaped: no trigraphs
constexpr uint32_t kSysTimeScale = 4194304;  // 80 ms frames to handset time units

// The polling and the clear key each have their own buffers and record: the
// clear key runs in the keyboard task while a poll may be in flight.
uint8_t poll_req[kReqMsgSize], poll_rsp[kRspMsgSize];
diag_req_type poll_rec;
uint8_t reset_req[kReqMsgSize], reset_rsp[kRspMsgSize];
diag_req_type reset_rec;

void result(const char* text) { script_disp(text, kColResult); }

// The counter at byte at, or false when it lies past the response.
bool counter_at(const uint8_t* p, size_t length, size_t at, int32_t* v) {
  if (at + 4 > length) return false;
  *v = static_cast<int32_t>(LeView(p, length).u32(at).value_or(0));
  return true;
}

// One PARM_GET line per counter: the name, then the values right-aligned in
// 11 columns (reverse before forward for the traffic channels). False when
// the answer ended before the group's last counter.
bool show_group(const char* heading, const char* const* names, int count, const uint8_t* p,
                size_t length, size_t first, size_t rev_first = 0) {
  char text[96];
  snprintf(text, sizeof text, "%s%s", heading, rev_first ? "   Reverse    Forward  " : "");
  script_disp(text, kColHelp);
  for (int i = 0; i < count; ++i) {
    int32_t fwd = 0, rev = 0;
    if (!counter_at(p, length, first + 4 * i, &fwd)) return false;
    if (rev_first != 0) {
      counter_at(p, length, rev_first + 4 * i, &rev);
      snprintf(text, sizeof text, "%s%11d%11d", names[i], rev, fwd);
    } else {
      snprintf(text, sizeof text, "%s%11d", names[i], fwd);
    }
    result(text);
  }
  return true;
}

void store(scr_field_type* f, const uint8_t* p, size_t length, size_t at) {
  int32_t v = 0;
  if (counter_at(p, length, at, &v)) {
    f->data = static_cast<uint32_t>(v);
    scr_clr_flag(f, kFlUnknown);
  } else {
    scr_set_flag(f, kFlUnknown);
  }
  if (scr_cur_scrn == f->scrn) scr_vary_draw(f);
}

// The first n fields (a group's heading record follows its counters).
void mark_unknown(scr_field_type* fields, int n, bool (*counts)(int) = nullptr) {
  for (int i = 0; i < n; ++i) {
    if (counts != nullptr && !counts(i)) continue;
    scr_set_flag(&fields[i], kFlUnknown);
    if (scr_cur_scrn == fields[i].scrn) scr_vary_draw(&fields[i]);
  }
}

void set_sys_time(const char* text) {
  memcpy(sys_time_txt, text, 17);
  sys_time_txt[17] = '\0';
  if (scr_cur_scrn == fld_sys_time.scrn) scr_vary_draw(&fld_sys_time);
}

void poll_stored(const uint8_t* p, size_t length, bool mux2) {
  for (int i = 0; i < kMux1Cats; ++i) {
    store(&fld_mux1_fwd[i], p, length, kParmMux1Fwd + 4 * i);
    if (mux1_rev_counts(i)) store(&fld_mux1_rev[i], p, length, kParmMux1Rev + 4 * i);
  }
  for (int i = 0; i < kLayer2Counters; ++i) store(&fld_layer2[i], p, length, kParmL2 + 4 * i);
  for (int i = 0; i < kPageCounters; ++i) store(&fld_page[i], p, length, kParmPage + 4 * i);
  for (int i = 0; i < kAccCounters; ++i) store(&fld_acc[i], p, length, kParmAcc + 4 * i);
  char text[18];
  qword t{};
  const bool have_time = kParmSysTime + 8 <= length;
  if (have_time) {
    qw_mul(t, qw_from_bytes(p + kParmSysTime), kSysTimeScale);
  }
  set_sys_time(have_time && cdma_time_format(t, text) ? text : kUnknownTime);
  if (!mux2) return;
  for (int i = 0; i < kMux2Cats; ++i) {
    store(&fld_mux2_fwd[i], p, length, kParmMux2Fwd + 4 * i);
    if (mux2_rev_counts(i)) store(&fld_mux2_rev[i], p, length, kParmMux2Rev + 4 * i);
  }
}

// A handset time stamp as its date and time, or the unknown time when it
// does not fit the calendar (the all-ones stamp among them).
void stamp_text(const uint8_t* stamp, char* date) {
  if (!cdma_time_format(qw_from_bytes(stamp), date)) std::strcpy(date, kUnknownTime);
}

// The exchange of PARM_GET and PARM_SET on the analog test buffers: true
// when the handset answered with the code. Otherwise shows the status line,
// or for an answer with another code the rejection text.
bool command_exchange(uint8_t code, uint16_t request_length, uint16_t response_length,
                      ctl_reply* r) {
  *r = com_exchange(&act_req, req_msg, request_length, rsp_msg, response_length);
  disp_com_result(r->status);
  if (r->status != kStatusReceived) return false;
  if (ctl_ok(*r, rsp_msg, code)) return true;
  if (r->rx_len == 0) {
    disp_com_result(kStatusError);  // not even a code arrived: a bad length
    return false;
  }
  script_disp(bad_packet_func(rsp_msg[kPktOffset]), kColWarning);
  return false;
}

}  // namespace

void act_parm_get(uint32_t group) {
  const bool k13 = kv_model_13k();
  const uint8_t code = k13 ? kCodeParm13k : kCodeParm;
  req_msg[kPktOffset] = code;
  ctl_reply r;
  if (!command_exchange(code, 1, k13 ? kParm13kLen : kParmLen, &r)) return;
  const uint8_t* p = rsp_msg + kPktOffset;
  // Every field shown must have arrived; a cut answer ends with the
  // bad-length line after what it did bring.
  bool whole = r.rx_len >= kParmStamp + 8;
  if (whole) {
    char date[18];
    char text[40];
    stamp_text(p + kParmStamp, date);
    snprintf(text, sizeof text, "TIMESTAMP:  %s", date);
    script_disp(text, kColHelp);
  }
  const bool all = group == 5;
  const size_t n = r.rx_len;
  if (all || group == 0) {
    whole &= show_group("MUX1 Traffic Channel statistics", parm_mux1_names, kMux1Cats, p, n,
                        kParmMux1Fwd, kParmMux1Rev);
  }
  if (all || group == 1) {
    whole &=
        show_group("Paging Channel statistics ", parm_page_names, kPageCounters, p, n, kParmPage);
  }
  if (all || group == 2) {
    whole &= show_group("Access Channel statistics", parm_acc_names, kAccCounters, p, n, kParmAcc);
  }
  if (all || group == 3) {
    whole &= show_group("Layer2 statistics      ", parm_l2_names, kLayer2Counters, p, n, kParmL2);
  }
  if ((all || group == 4) && k13) {
    whole &= show_group("MUX2 Traffic Channel statistics               ", parm_mux2_names,
                        kMux2Cats, p, n, kParmMux2Fwd, kParmMux2Rev);
  }
  if (!whole) act_show_short();
}

void act_parm_set(uint32_t id, uint32_t value) {
  uint8_t* q = req_msg + kPktOffset;
  q[0] = kCodeParmSet;
  le_put16(q + 1, static_cast<uint16_t>(id));
  le_put32(q + 3, value);
  ctl_reply r;
  if (!command_exchange(kCodeParmSet, 7, 9, &r)) return;
  const uint8_t* p = rsp_msg + kPktOffset;
  char text[40] = "PARM_SET: OK ";
  if (r.rx_len >= 9) {
    char date[18];
    stamp_text(p + 1, date);
    strcat(text, date);
  }
  result(text);
}

void parm_update_func() {
  const bool k13 = kv_model_13k();
  const bool mux2 = k13 && !parm_fallback;
  const uint8_t code = mux2 ? kCodeParm13k : kCodeParm;
  poll_req[kPktOffset] = code;
  const ctl_reply r = com_exchange(&poll_rec, poll_req, 1, poll_rsp, mux2 ? kParm13kLen : kParmLen);
  if (ctl_ok(r, poll_rsp, code)) {
    poll_stored(poll_rsp + kPktOffset, r.rx_len, mux2);
    parm_fallback = false;
    return;
  }
  if (k13 && ctl_packet(r, poll_rsp).u8(0) == 19) {  // only a code that arrived
    parm_fallback = true;
    return;
  }
  if (get_kv_model() == 1 && sleep_status) return;
  mark_unknown(fld_mux1_fwd, kMux1Cats);
  mark_unknown(fld_mux1_rev, kMux1Cats, mux1_rev_counts);
  mark_unknown(fld_layer2, kLayer2Counters);
  mark_unknown(fld_page, kPageCounters);
  mark_unknown(fld_acc, kAccCounters);
  mark_unknown(fld_mux2_fwd, kMux2Cats);
  mark_unknown(fld_mux2_rev, kMux2Cats, mux2_rev_counts);
  set_sys_time(kUnknownTime);
}

void parm_reset() {
  uint8_t* q = reset_req + kPktOffset;
  q[0] = kCodeParmSet;
  le_put16(q + 1, 0xFFFF);
  le_put32(q + 3, 0);
  com_exchange(&reset_rec, reset_req, 7, reset_rsp, 9);
}

bool parm_scrn_action(uint8_t screen) {
  switch (screen) {
    case 24:
    case 25:
    case 27:
    case 28:
      parm_update_func();
      return true;
    default:
      return false;
  }
}

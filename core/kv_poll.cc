#include "core/kv_poll.h"

#include <algorithm>
#include <cstring>

#include "core/kv.h"
#include "core/kv_keys.h"
#include "core/settings.h"
#include "core/vek.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "log/kvlogint.h"
#include "nv/kv_main.h"
#include "platform/serial_port.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"
#include "screen/kv_mark.h"
#include "screen/kv_msg.h"
#include "screen/kv_scr.h"
#include "screen/kv_stat.h"
#include "screen/kv_time.h"
#include "script/kv_parm.h"

int could_set_logmask = 1;

namespace {

poll_slot main_slot;

// The status rotation of screens 6 and 16, kept between calls.
int stat_step = 0;

uint16_t last_com_errors = 0;
uint16_t last_timeouts = 0;
const char* shown_link_txt = nullptr;

}  // namespace

poll_rsp poll_request_on(poll_slot& slot, const uint8_t* pkt, uint16_t len, uint16_t rsp_len) {
  len = std::min<uint16_t>(len, kReqPktMax);
  std::memcpy(slot.tx + kPktOffset, pkt, len);
  std::memset(slot.rx, 0, sizeof slot.rx);
  // The expected length: the monosync link times its receive by it. What
  // arrived is told by rx_len.
  const com_reply reply =
      com_exchange(&slot.req, slot.tx, len, slot.rx, std::min<uint16_t>(rsp_len, kRspPktMax));
  poll_rsp r;
  r.p = slot.rx + kPktOffset;
  if (reply.status != kStatusReceived || reply.rx_len == 0 || slot.rx[kPktOffset] != pkt[0])
    return r;
  r.n = std::min<size_t>(reply.rx_len, kRspPktMax);
  if (!slot.repaint_on_change) return r;
  // An answer unlike the last one of its kind changes what fields show: have
  // them repainted at once rather than at the next refresh. An answer that
  // repeats itself costs nothing.
  static uint32_t last_answer[256];
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < r.n; ++i) h = (h ^ r.p[i]) * 16777619u;
  if (last_answer[pkt[0]] != h) {
    last_answer[pkt[0]] = h;
    key_repaint_soon();
  }
  return r;
}

poll_rsp poll_request(const uint8_t* pkt, uint16_t len, uint16_t rsp_len) {
  return poll_request_on(main_slot, pkt, len, rsp_len);
}

bool poll_handset_asleep() { return get_kv_model() == 1 && sleep_status != 0; }

void status_step(int step) {
  switch (step) {
    case 0:
      update_status();
      break;
    case 1:
      get_mobile_ver();
      break;
    case 2:
      update_phone_state();
      break;
    default:
      if (rf_mode != 0) get_mobile_log();
      break;
  }
}

void do_next_scrn_action(uint8_t screen) {
  switch (screen) {
    case kScrMain:
      main_scrn_step();
      break;
    case kScrStatus:
    case kScrStatusCam:
      status_step(stat_step);
      stat_step = (stat_step + 1) % 4;
      break;
    case kScrMarkov:
      mark_get();
      break;
    case kScrParmTraffic:
    case kScrParmPage:
    case kScrParmMux2:
    case kScrParmMux2Sec:
      parm_update_func();
      break;
    default:
      break;
  }
}

void poll_screen_steps() {
  msg_func(msg_pause);              // the debug messages, unless frozen
  time_func(0, &fld_time);          // the time field
  do_next_scrn_action(cur_scrn_g);  // the current screen's polling step
}

void poll_error_steps() {
  // The link-error field blinks red while the error count moves.
  if (com_errors_g != last_com_errors) {
    fld_com_errs.vattr = 0x8C;
    last_com_errors = com_errors_g;
  } else {
    fld_com_errs.vattr = 0x0F;
  }
  // The command-error field turns red once a command was rejected.
  if (err_pkts != 0) fld_bad_pkts.vattr = 0x0C;
  // After each new time-out the log mask is sent again.
  if (timeouts_g != last_timeouts) {
    last_timeouts = timeouts_g;
    could_set_logmask = set_logmask(get_logmask());
  }
  // The counters and the link status text that the screens show.
  com_pkts_value = com_msgs_g;
  com_errs_value = com_errors_g;
  bad_pkts_value = err_pkts;
  timeouts_value = timeouts_g;
  // A port that may not be used says why in place of the link's own text.
  const char* refusal = serial_refusal(serial_unit::handset);
  const char* link_txt = refusal != nullptr ? refusal : kv_sio_status_txt;
  if (link_txt != shown_link_txt && link_txt != nullptr) {
    // The line sits in the status screen's frame: a shorter text leaves no trace.
    if (shown_link_txt != nullptr && stat_f.link_status.scrn == scr_cur_scrn)
      scr_redraw_row(stat_f.link_status.vrow);
    shown_link_txt = link_txt;
    std::strncpy(stat_link_txt, link_txt, sizeof stat_link_txt - 1);
    stat_link_txt[sizeof stat_link_txt - 1] = '\0';
  }
}

void poll_init() { msg_init(); }

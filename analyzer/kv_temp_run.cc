// The analyzer's run: entering and leaving the graphics screen, the loop
// that fetches log records and reads keys, and its requests to the handset.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analyzer/kv_temp.h"
#include "core/kv.h"
#include "core/kv_keys.h"
#include "core/kv_poll.h"
#include "core/settings.h"
#include "link/kv_com.h"
#include "platform/gfx_font.h"
#include "platform/gfx_png.h"
#include "platform/gfx_view.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_kbd.h"
#include "screen/kv_key.h"
#include "screen/kv_stat.h"

kv_temp_hooks_type kv_temp_hooks = {};

namespace {

constexpr uint16_t kKeyAltF1 = 360;
constexpr uint16_t kTaIdleTicks = 3;  // about 10 ms

diag_req_type log_req;
uint8_t log_tx[kReqMsgSize];
poll_slot ta_slot;  // the signal information and analyzer parameters requests
uint16_t count50 = 0;
bool count50_known = false;
uint16_t chart_at = 0;
bool chart_at_known = false;

bool logging_on() { return kv_temp_hooks.log_active && kv_temp_hooks.log_active(); }

// A key from the keyboard queue or the window, upper case; 0 if none.
uint16_t read_key() {
  if (kbd_hit()) {
    uint16_t code = kbd_get();
    if (code == 0) code = static_cast<uint16_t>(256 + kbd_get());
    if (code >= 'a' && code <= 'z') code = static_cast<uint16_t>(code - 'a' + 'A');
    return code;
  }
  return gfx_view_key();
}

// The window's keys are polled: look for one this often while waiting.
constexpr uint16_t kTaKeyPollTicks = 14;  // 48 ms

// Waits for a key, showing the screen meanwhile.
uint16_t wait_key() {
  for (;;) {
    gfx_view_present(ta_fb, true);
    if (uint16_t k = read_key()) return k;
    vek_clr_sigs(vek_self(), kKeySigInput | kKeySigTimer);
    if (uint16_t k = read_key()) return k;
    vek_timed_wait(kKeySigInput | kKeySigTimer, &key_timer, kTaKeyPollTicks);
  }
}

bool ends_analyzer(uint16_t k) {
  return k == kKeyF1 || (k >= kKeyF3 && k <= kKeyF9) || k == kKeyCtrlF10 || k == kKeyAltF1 ||
         (k >= kKeyAltF3 && k <= kKeyAltF7);
}

void picture() {
  const std::string name = gfx_png_next_name();
  if (!name.empty()) gfx_png_write(ta_fb, name.c_str());
}

// Without the log capture module nothing keeps the handset's log mask in
// step with the screen: the analyzer then asks for its two kinds (finger and
// searcher records) itself, until the handset has accepted them once.
constexpr uint32_t kTaForcedKinds = 0x00008800;
bool kinds_accepted = false;
void set_mask_without_log_module(uint32_t mask) {
  if (kv_temp_hooks.adjust_log_mask || kinds_accepted) return;
  const uint8_t pkt[5] = {0x0F, static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                          static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)};
  kinds_accepted = poll_request_on(ta_slot, pkt, sizeof pkt, 5).counts();
}

void send_parms() { set_scale_neighs(ta_opt.scr_wide, ta_opt.draw_neighs); }

void restart_chart_area() {
  if (!ta_opt.camera) return;
  ta_fb.set_colour(0);
  ta_fb.rect(320, 240, 639, 479, true);
  draw_se();
  ta_chart_restart();
  chart_at_known = false;
}

// Returns the key that ends the analyzer, or 0.
uint16_t handle_key(uint16_t k) {
  if (ends_analyzer(k)) return k;
  switch (k) {
    case 'V':
      ta_opt.vcr = !ta_opt.vcr;
      break;
    case '+':
    case '=':
      if (ta_opt.ave_shift < 7) ++ta_opt.ave_shift;
      ta_draw_averaging();
      break;
    case '-':
      if (ta_opt.ave_shift > 0) --ta_opt.ave_shift;
      ta_draw_averaging();
      break;
    case 'A':
      if (ta_opt.ave_pwr_shift < 6) ++ta_opt.ave_pwr_shift;
      if (ta_opt.do_se && ta_opt.do_graph == 1) restart_chart_area();
      break;
    case 'D':
      if (ta_opt.ave_pwr_shift > 0) --ta_opt.ave_pwr_shift;
      if (ta_opt.do_se && ta_opt.do_graph == 1) restart_chart_area();
      break;
    case 'C':
      ta_opt.camera = !ta_opt.camera;
      return kKeyF2;
    case 'G':
      if (!ta_opt.do_se) {
        ta_opt.do_se = 1;
      } else {
        ta_opt.do_graph = static_cast<uint8_t>(ta_opt.do_graph % 3 + 1);
      }
      restart_chart_area();
      break;
    case 'N':
      ta_opt.draw_neighs = !ta_opt.draw_neighs;
      if (!ta_opt.draw_neighs) {
        for (int i = 0; i < kTaCells; ++i) {
          if (cells[i].in_use && cells[i].set == 0) delete_cell(i);
        }
      }
      ta_draw_neighbors();
      send_parms();
      break;
    case kKeyUp:
      ta_opt.botm = static_cast<uint16_t>(ta_opt.botm - 8 < 108 ? 108 : ta_opt.botm - 8);
      break;
    case kKeyDown:
      ta_opt.botm = static_cast<uint16_t>(ta_opt.botm + 8 >= 380 ? 387 : ta_opt.botm + 8);
      break;
    case kKeyLeft:
    case kKeyRight: {
      const bool in = k == kKeyLeft;
      if (in ? ta_opt.scale <= 1 : ta_opt.scale >= 8) break;
      new_grid_scale(static_cast<uint16_t>(in ? ta_opt.scale / 2 : ta_opt.scale * 2));
      send_parms();
      scr_pos = static_cast<uint16_t>(scr_pos + 0x8000);
      break;
    }
    case kKeyAltP:
      ta_text(240, 10, 15, "PAUSED");
      wait_key();
      ta_text(240, 10, 0, "PAUSED");
      break;
    case kKeyAltL: {
      const bool on = kv_temp_hooks.kv_log ? kv_temp_hooks.kv_log() != 0 : false;
      ta_draw_log_state(on);
      break;
    }
    case kKeyCtrlP:
      picture();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

void set_scale_neighs(uint16_t width, uint8_t neighbours) {
  uint8_t pkt[5];
  ta_parms_packet(static_cast<uint16_t>(2 * width), neighbours, pkt);
  poll_request_on(ta_slot, pkt, sizeof pkt, 1);
}

void get_se_info() {
  const uint8_t pkt[1] = {kCmdSignalInfo};
  const poll_rsp r = poll_request_on(ta_slot, pkt, 1, 13);
  if (!r.counts()) return;
  ta_se_convert(r.p, r.n);
}

uint16_t gen_sig() {
  ta_reset_model();
  ta_stat.fer_percent = 100;
  ta_draw_averaging();
  new_grid_scale(ta_opt.scale);
  count50_known = false;
  chart_at_known = false;
  ta_chart_restart();
  bool fetch_failed = false;
  for (;;) {
    // Keys first too: a pass may wait long for a handset that does not answer.
    while (uint16_t k = read_key()) {
      if (uint16_t end = handle_key(k)) return end;
    }
    // 1
    if (kv_temp_hooks.adjust_log_mask) kv_temp_hooks.adjust_log_mask(kScrTaNumber);
    const bool mask_ok = !kv_temp_hooks.could_set_logmask || kv_temp_hooks.could_set_logmask();
    if ((fetch_failed || !mask_ok) && kv_temp_hooks.set_logmask_again) {
      if (kv_temp_hooks.set_logmask_again()) {
        fetch_failed = false;
        send_parms();
      }
    }
    // 2
    bool idle = false;
    auto* buf = static_cast<ta_buf_type*>(q_get(&tempo_q));
    if (buf == nullptr) {
      ta_text(1, 1, 15, "No more buffers!  Luckily this can't happen. ");
      idle = true;  // no fetch: do not spin
    } else {
      // 3
      log_tx[kPktOffset] = kCmdLog;
      std::memset(buf->data, 0, kRspMsgSize);
      const com_reply r =
          com_exchange(&log_req, log_tx, 1, buf->data, kTaLogRspMax, kSigAnalyzerDone);
      const uint8_t* rsp = buf->data + kPktOffset;
      const size_t got = r.status == kStatusReceived ? std::min<size_t>(r.rx_len, kTaLogRspMax) : 0;
      if (got == 0 || rsp[0] != kCmdLog) {
        fetch_failed = true;
        idle = true;  // a handset that refuses the fetch is not asked again at once
        ta_buf_free(buf);
      } else {
        idle = got < 2 || rsp[1] == 0;  // nothing more queued
        // The length before the record, the record's own length and the
        // bytes received must agree.
        const size_t len = got >= 4 ? static_cast<size_t>(rsp[2] | rsp[3] << 8) : 0;
        const uint8_t* rec = rsp + 4;
        const size_t rec_len = got >= 6 ? static_cast<size_t>(rec[0] | rec[1] << 8) : 0;
        if (len >= 12 && len <= got - 4 && rec_len == len) {
          const qword stamp = qw_from_bytes(rec + 4);
          if (kv_temp_hooks.take_packet) kv_temp_hooks.take_packet(rec, rec_len);  // 3.1
          const uint16_t code = static_cast<uint16_t>(rec[2] | rec[3] << 8);
          if (code == kSrchRecCode) {
            count50 = static_cast<uint16_t>((qw_lo(stamp) >> 16) / 40);
            count50_known = true;
          }
          ta_record(buf, rec_len);  // 4
        } else {
          ta_buf_free(buf);
        }
      }
    }
    // When the handset had nothing more queued (or no record to give), the
    // next fetch waits a few ticks or for a key: polling an empty queue as
    // fast as the link goes would cost a good part of a core for nothing.
    if (idle) {
      vek_clr_sigs(vek_self(), kKeySigInput | kKeySigTimer);
      if (!kbd_hit()) vek_timed_wait(kKeySigInput | kKeySigTimer, &key_timer, kTaIdleTicks);
    }
    // 5
    if (ta_opt.camera && ta_opt.do_se && count50_known &&
        (!chart_at_known || chart_at != count50)) {
      chart_at = count50;
      chart_at_known = true;
      get_se_info();
      ta_chart_advance(count50);
    }
    // 6
    int kph = 0;
    if (kv_temp_hooks.speed && kv_temp_hooks.speed(&kph)) ta_draw_speed(kph, true);
    gfx_view_present(ta_fb);
    // 7
    while (uint16_t k = read_key()) {
      if (uint16_t end = handle_key(k)) return end;
    }
  }
}

uint16_t tempo_func() {
  update_status();  // 1
  gfx_view_open();
  ta_check_options();
  ta_fb.reset();
  ta_fb.set_solid_fill();
  if (ta_opt.camera) {
    ta_fb.set_colour(6);
    ta_fb.rect(0, 0, 639, 239, true);
  }
  ta_draw_static();  // 2
  if (ta_opt.camera && ta_opt.do_se) draw_se();
  if (is_toshiba) {
    ta_fb.remap(8, 0x18, 0x18, 0x18);
    ta_fb.remap(9, 0, 0, 0x2A);
    ta_fb.remap(11, 0x10, 0x25, 0x10);
    ta_fb.remap(11, 0, 0x20, 0x20);
    ta_fb.remap(15, 0x2A, 0x2A, 0x2A);
  }
  if (ta_opt.camera) {
    ta_draw_emblem(478, 10);
  } else {
    ta_draw_emblem(635 - 152, 5);
  }
  ta_draw_log_state(logging_on());
  ta_reset_fingers();  // 3
  for (ta_cell_type& c : cells) c.in_use = 0;
  ta_top_row = 68;
  ta_check_options();
  gfx_view_present(ta_fb, true);  // shown before the first exchange, which may time out
  send_parms();
  ta_draw_centre_line();
  set_mask_without_log_module(kTaForcedKinds);
  const uint16_t key = gen_sig();  // 4
  for (ta_cell_type& c : cells) c.buf = nullptr;
  gfx_view_close();
  scr_cursor(0, 30);
  disp_touch();
  return key;
}

void tempo_init() {
  kv_key_hooks.tempo_func = tempo_func;
  kv_key_hooks.get_ta_options = get_ta_options;
  kv_key_hooks.save_ta_options = save_ta_options;
  if (fld_ta_options.data == 0) save_ta_options();  // the built-in options
}

#include "log/kvlogint.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analyzer/kv_temp.h"
#include "core/kv.h"
#include "core/kv_poll.h"
#include "core/le_bytes.h"
#include "core/vek.h"
#include "link/kv_com.h"
#include "log/xms_log.h"
#include "platform/serial_port.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_kbd.h"
#include "screen/kv_key.h"
#include "screen/kv_scr.h"
#include "screen/kv_stat.h"
#include "script/kvscript.h"

uint32_t log_mask_g = kLogMaskStart;
uint32_t log_force_g = 0;
uint8_t log_active = 0;
uint8_t log_status_ind = 1;
uint8_t log_queue_status = 0;
uint8_t log_percent_g = 0;
uint16_t ex_mem_status = kLogNotUp;

namespace {

inline constexpr uint8_t kCmdLogMask = 0x0F;
inline constexpr uint8_t kCmdLogGet = 0x10;
inline constexpr int kFetchesPerCall = 6;

// The fetch runs in the main task only; mask sends come from the main task
// and from the keyboard task (Alt-L, editing), so each of those may find the
// other's record busy and take the second one.
poll_slot fetch_slot;
poll_slot mask_slot[2];
bool mask_busy[2] = {false, false};

uint8_t last_forced_scrn = 1;

// A fetch is between its request and the recording of its packet; set only
// by the main task, read by the quitting task.
bool fetch_in_flight = false;
bool fetch_stopped = false;
inline constexpr uint16_t kSigStopWait = 0x2000;
inline constexpr int kStopWaitTicks = 300;
TIM_TYP stop_timer;

// "None - No XMS Memory" does not fit the field's own buffer.
char no_store_txt[] = "None - No XMS Memory";

bool forced_screen(uint8_t s) { return s == kScrStatus || s == kScrStatusCam || s == kScrTa; }

void set_state_text(const char* t) {
  fld_log_state.data = scr_ptr(log_state_txt);
  std::strncpy(log_state_txt, t, sizeof log_state_txt - 1);
  log_state_txt[sizeof log_state_txt - 1] = '\0';
}

void show_bits(uint32_t mask) {
  for (int bit = 0; bit < kLogBits; ++bit)
    std::memcpy(log_bit_txt[bit], (mask >> bit) & 1 ? "On " : "Off", 4);
}

}  // namespace

bool set_logmask(uint32_t mask) {
  if (ex_mem_status != kLogOk) return false;
  // A handset port that is not open cannot answer: the send would only hold
  // the loop (and the display hand-over) for a link time-out. It is tried
  // again on a later pass, as a refused one is. (The scripted handset of the
  // tests serves without a port.)
  if (com_test_serve == nullptr && serial_get_state(serial_unit::handset) != serial_state::open)
    return false;
  int i = mask_busy[0] ? 1 : 0;
  if (mask_busy[i]) return false;
  mask_busy[i] = true;
  uint8_t req[5] = {kCmdLogMask};
  le_put32(req + 1, mask);
  const poll_rsp r = poll_request_on(mask_slot[i], req, sizeof req, sizeof req);
  mask_busy[i] = false;
  return r.counts();
}

uint32_t get_logmask() { return log_active ? (log_mask_g | log_force_g) : log_force_g; }
void set_log_force() { log_force_g = kLogForceMask; }
void reset_log_force() { log_force_g = 0; }

void adjust_log_mask(uint8_t scrn) {
  if (scrn == last_forced_scrn) return;
  const bool now = forced_screen(scrn);
  if (forced_screen(last_forced_scrn) == now) {
    last_forced_scrn = scrn;
    return;
  }
  if (now)
    set_log_force();
  else
    reset_log_force();
  // Remembered only when it went through: a failed send is tried again on
  // the next pass.
  if (set_logmask(get_logmask())) last_forced_scrn = scrn;
}

bool set_logging(int cmd) {
  if (ex_mem_status != kLogOk) return false;
  const bool was = xms_log_status(3) != 0;
  if (cmd == 3) return was;
  const bool on = xms_log_status(cmd) != 0;
  if (on) {
    // Active before the send: a packet the handset queues under the new mask
    // may be fetched by the main task before the answer reaches this task,
    // and it must be recorded too.
    const uint8_t was_active = log_active;
    log_active = 1;
    if (set_logmask(log_mask_g | log_force_g)) {
      set_state_text("ON ");
    } else if (!was) {
      log_active = was_active;
      xms_log_status(1);
      return false;
    }
  } else {
    if (set_logmask(log_force_g)) {
      set_state_text("OFF");
      log_active = 0;
    } else if (was) {
      xms_log_status(0);
      return true;
    }
  }
  return xms_log_status(3) != 0;
}

void kv_log(int) { set_logging(2); }
void kv_log_on() { set_logging(0); }
void kv_log_off() { set_logging(1); }

bool log_take_packet(const uint8_t* pkt, size_t len) {
  const LeView p(pkt, len);
  const auto own_len = p.u16(0);
  const auto code = p.u16(2);
  if (len < kLogPktHeaderBytes || !own_len || *own_len != len || !code) return false;
  const unsigned bit = *code & 0xFF;
  if (bit >= 32) return false;
  if (((log_mask_g >> bit) & 1) && log_active) {
    if (log_record(pkt, len) == kLogOk && xms_log_status(3)) {
      log_last_time = qw_from_bytes(pkt + 4);
      if (log_status_ind) {
        log_start_time = log_last_time;
        log_status_func();
        log_status_ind = 0;
        log_keep_snapshot();
      }
    }
  }
  if (cur_scrn_g == kScrStatus || cur_scrn_g == kScrStatusCam) {
    if (*code == kFingRecCode) {
      fing_rec_type f;
      if (fing_rec_read(pkt, len, f)) do_stat_fing(&f, nullptr);
    } else if (*code == kSrchRecCode) {
      srch_rec_type s;
      if (srch_rec_read(pkt, len, s)) do_stat_fing(nullptr, &s);
    }
  }
  return true;
}

namespace {

constexpr int8_t kLogGetSizeAt = 2;  // the packet's length, after the code and the "more" byte

// One fetch; false when the call should stop (nothing more queued, or a
// response that failed or was refused).
bool fetch_one() {
  const uint8_t req[1] = {kCmdLogGet};
  fetch_slot.req.rx_size_at = kLogGetSizeAt;  // the answer says its own length
  // Its packet is shown only through the store's use (update_log_used) and
  // the status screens' gauge, which ask for their own repaints.
  fetch_slot.repaint_on_change = false;
  const poll_rsp r = poll_request_on(fetch_slot, req, 1, kLogGetRspBytes);
  const LeView v(r.p, r.n);
  const auto more = v.u8(1);
  const auto plen = v.u16(2);
  // The packet must lie wholly within what arrived.
  const bool whole = more && plen && v.has(4, *plen);
  if (!whole || (*plen != 0 && !log_take_packet(r.p + 4, *plen))) {
    log_queue_status = 0;
    return false;
  }
  return *more != 0;
}

}  // namespace

void get_mobile_log() {
  for (int attempt = 0; attempt < kFetchesPerCall && !fetch_stopped; ++attempt) {
    fetch_in_flight = true;
    const bool more = fetch_one();
    fetch_in_flight = false;
    if (!more) return;
  }
}

void log_stop_fetching() {
  fetch_stopped = true;
  if (!fetch_in_flight) return;
  // The other tasks run while this one waits: the com task ends the
  // exchange, the main task records the packet.
  vek_def_timer(&stop_timer, vek_self(), kSigStopWait);
  for (int t = 0; t < kStopWaitTicks && fetch_in_flight; ++t)
    vek_timed_wait(kSigStopWait, &stop_timer, 1);
}

void update_log_used() {
  // Records the store's file refused (a full disk, an I/O error) are told
  // once for each new count.
  static uint32_t errors_told = 0;
  if (log_write_errors() != errors_told) {
    errors_told = log_write_errors();
    char text[80];
    std::snprintf(text, sizeof text, "Log store: %u records could not be written (disk full?)",
                  static_cast<unsigned>(errors_told));
    warning(text, nullptr);
  }
  const uint32_t used_was = log_used_value, total_was = log_total_value;
  const int8_t pct_was = log_pct_value;
  const uint8_t attr_was = fld_log_pct.vattr;
  const uint64_t used = log_size();
  log_used_value = used > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(used);
  if (log_active) {
    const uint64_t cap = log_total_size();
    log_total_value = cap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cap);
    log_percent_g = static_cast<uint8_t>(log_percent(used, cap));
    log_pct_value = static_cast<int8_t>(log_percent_g);
    fld_log_pct.vattr = log_percent_g >= 95 ? 0x84 : 0x07;
  }
  // The fetches that moved these asked for no repaint: this does, once.
  if (log_used_value != used_was || log_total_value != total_was || log_pct_value != pct_was ||
      fld_log_pct.vattr != attr_was)
    key_repaint_soon();
}

void log_clr_func(int) {
  scr_cell saved[kScrCols];
  std::memcpy(saved, &VIDEO[2 * kScrCols], sizeof saved);
  scr_draw(15, 2, 0xCF, "Press 'Y' to clear the log memory");
  kbd_flush();
  const uint16_t key = key_wait_raw();
  if (key == 'y' || key == 'Y') {
    log_reset();
    scr_draw(4, 1, 0xCF, "0");
    log_status_ind = 1;
    log_percent_g = 0;
    log_pct_value = 0;
  }
  std::memcpy(&VIDEO[2 * kScrCols], saved, sizeof saved);
  disp_touch();
}

int log_mask_func(int op, scr_field_type*, uintptr_t mask) {
  if (op != kScrOpPoll && op != kScrOpChanged) return 0;
  const uint32_t m = static_cast<uint32_t>(mask) & ~kLogMaskFixed;
  show_bits(m);
  log_mask_g = m;
  fld_log_mask.data = m;
  if (op == kScrOpChanged && log_active) could_set_logmask = set_logmask(get_logmask());
  return 0;
}

int log_mask_func2(int op, scr_field_type* field, uintptr_t key) {
  if (op != kScrOpKey || field == nullptr || field->owner >= kLogBits) return 0;
  if (key != ' ' && key != 'O' && key != kKeyEnter) return 0;
  const uint32_t bit = uint32_t{1} << field->owner;
  if (bit & kLogMaskFixed) return 0;
  log_mask_func(kScrOpChanged, &fld_log_mask, log_mask_g ^ bit);
  return 0;
}

void act_logmask(uint32_t mask) {
  char text[40];
  std::snprintf(text, sizeof text, "Changing logmask to : %08X", static_cast<unsigned>(mask));
  script_disp(text, 3);
  log_mask_g = mask;
  if (log_active) kv_log_on();
}

void act_logging(const char* text) {
  if (text && strcasecmp(text, "ON") == 0) {
    kv_log_on();
    script_disp("Turning logging ON", 3);
  } else if (text && strcasecmp(text, "OFF") == 0) {
    kv_log_off();
    script_disp("Turning logging OFF", 3);
  } else {
    warning("LOGGING: Usage LOGGING ON|OFF", nullptr);
  }
}

namespace {

// The analyzer fetches log packets itself while it owns the display; they
// reach the store and the masks through these. Its re-send after a failed
// fetch stays unbound: adjust_log_mask already retries a failed send on
// every pass, and a third exchange per pass would hold its keys for three
// link time-outs when no handset answers.
void bind_analyzer() {
  kv_temp_hooks.take_packet = log_take_packet;
  kv_temp_hooks.log_active = [] { return int{log_active}; };
  kv_temp_hooks.adjust_log_mask = adjust_log_mask;
  kv_temp_hooks.kv_log = [] { return set_logging(2) ? 1 : 0; };
}

}  // namespace

void logging_setup() {
  bind_analyzer();
  for (int bit = 0; bit < kLogBits; ++bit) fld_log_bit[bit].action = log_mask_func2;
  fld_log_mask.action = log_mask_func;
  log_mask_func(kScrOpPoll, &fld_log_mask, log_mask_g);
  if (!log_up())
    ex_mem_status = static_cast<uint16_t>(log_init());
  else
    ex_mem_status = kLogOk;
  if (ex_mem_status != kLogOk) {
    fld_log_state.data = scr_ptr(no_store_txt);
    scr_set_flag(&fld_log_pct, kFlUnknown);
    std::snprintf(quit_txt, sizeof quit_txt, "This kv version needs the himem.sys");
    quit_func(0);
  }
  set_state_text("OFF");
  scr_clr_flag(&fld_log_pct, kFlUnknown);
  log_percent_g = 0;
  log_total_value = static_cast<uint32_t>(std::min<uint64_t>(log_total_size(), UINT32_MAX));
  could_set_logmask = 1;
  set_log_force();
  set_logging(1);
  // What the store's recovery did stays on the script window too (the key
  // bar row shows it for a few seconds).
  char text[sizeof log_init_text];
  std::memcpy(text, log_init_text, sizeof text);
  for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n"))
    script_disp(line, 3);
}

/*
 * Runs the analog test commands and the vocoder loop-backs. An analog command checks its argument,
 * writes its parameters into the shared request buffer from packet byte 3 on, and then calls
 * analog_send, which adds the code and sub-command, exchanges the packet and shows any rejection.
 * The success line is printed only after that returns true. The loop-backs build a two-byte packet
 * of their own, and two flags keep RCVS1 and WSTS from running together until TERMINATE ends the
 * one in progress.
 */
#include "script/act_test.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "script/act_all.h"
#include "script/ctl_link.h"
#include "script/kvscript.h"

uint8_t req_msg[kReqMsgSize];
uint8_t rsp_msg[kRspMsgSize];
bool rcvs1_ongoing = false;
bool wsts_ongoing = false;

namespace {

uint8_t* const req = req_msg + kPktOffset;
const uint8_t* const rsp = rsp_msg + kPktOffset;
size_t rsp_length = 0;  // readable bytes of the last analog test response

void result(const char* text) { script_disp(text, kColResult); }

// Only the rejection text: these commands show no status line. A time-out
// brought no code to explain, so it is shown as the time-out it is; an
// answer without even a code is the link's bad length.
void rejected(const ctl_reply& r) {
  if (r.status == kStatusTimeout) {
    disp_com_result(r.status);
  } else if (r.rx_len == 0) {
    disp_com_result(kStatusError);
  } else {
    script_disp(bad_packet_func(rsp[0]), kColWarning);
  }
}

// The ON/OFF commands: sub-command on_sub for ON, on_sub + 1 for OFF.
void on_off_test(const char* text, uint16_t on_sub, const char* usage, const char* ok) {
  // Neither word gives -1, which would count as ON in the choice below, so it is refused first.
  // RXMUTE passes 4: ON sends 4 and OFF sends 5.
  const int on = ctl_on_off(text);
  if (on < 0) {
    warning(usage, nullptr);
    return;
  }
  if (analog_send(static_cast<uint16_t>(on ? on_sub : on_sub + 1))) result(ok);
}

void loop_back(uint8_t code, const char* text, const char* usage, const char* on_text,
               const char* off_text) {
  const int on = ctl_on_off(text);
  if (on < 0) {
    warning(usage, nullptr);
    return;
  }
  req[0] = code;
  req[1] = static_cast<uint8_t>(on);
  const ctl_reply r = com_exchange(&act_req, req_msg, 2, rsp_msg, 2);
  if (ctl_ok(r, rsp_msg, code)) {
    result(on ? on_text : off_text);
  } else {
    rejected(r);
  }
}

}  // namespace

bool analog_send(uint16_t sub_command) {
  req[0] = kCodeAnalogTest;
  le_put16(req + 1, sub_command);
  // The request is nine bytes for every sub-command, so callers must have put their parameters in
  // bytes 3 to 8 before this call.
  const ctl_reply r = com_exchange(&act_req, req_msg, 9, rsp_msg, 5);
  // Kept for act_rssi and act_terminate: success proves only that byte 0 arrived, not the result
  // bytes from 3 on.
  rsp_length = r.rx_len;
  if (ctl_ok(r, rsp_msg, kCodeAnalogTest)) return true;
  rejected(r);
  return false;
}

void act_carrier(const char* text) {
  on_off_test(text, 0, "CARRIER: Usage CARRIER ON|OFF", "CARRIER: OK");
}

void act_loadsynth(uint32_t channel) {
  // Low byte first: channel 991 is 0x03DF and goes out as DF 03.
  le_put16(req + 3, static_cast<uint16_t>(channel));
  if (analog_send(2)) result("LOAD_SYNTH: OK");
}

void act_setattn(uint32_t value) {
  if (value > 7) {
    script_disp("SET-ATTN: Attenuation value 0-7", kColWarning);
    return;
  }
  req[3] = static_cast<uint8_t>(value);
  if (analog_send(3)) result("SET-ATTN: OK");
}

void act_rxmute(const char* text) {
  on_off_test(text, 4, "RXMUTE: Usage RXMUTE ON|OFF", "RXMUTE: OK");
}

void act_txmute(const char* text) {
  on_off_test(text, 6, "TXMUTE: Usage TXMUTE ON|OFF", "TXMUTE: OK");
}

void act_st(const char* text) { on_off_test(text, 8, "ST: Usage ST ON|OFF", "ST: OK"); }

void act_saton(uint32_t value) {
  uint8_t tone = 0;
  switch (value) {
    case 5970:
      tone = 0;
      break;
    case 6000:
      tone = 1;
      break;
    case 6030:
      tone = 2;
      break;
    default:
      script_disp("SATON: Usage SATON 5970 | 6000 | 6030", kColWarning);
      return;
  }
  req[3] = tone;
  if (analog_send(17)) result("SATON: OK");
}

void act_satoff() {
  if (analog_send(18)) result("SATOFF: OK");
}

void act_dtmf(const char* text) {
  constexpr const char* kKeys = "0123456789#*";
  // OFF is handled before the key lookup. ON is no key either, so it falls through and is refused
  // by its first letter.
  if (ctl_on_off(text) == 0) {
    if (analog_send(22)) result("DTMF: OK");
    return;
  }
  // strchr also finds the terminating zero, so empty text is excluded first; it would otherwise
  // give key 12. Only the first character counts.
  const char* at = text != nullptr && text[0] != '\0' ? strchr(kKeys, text[0]) : nullptr;
  if (at == nullptr) {
    script_disp("DTMA: Invalid Key", kColWarning);
    return;
  }
  // The position in kKeys is the key code: "7" gives 7, "#" gives 10 and "*" gives 11.
  req[3] = static_cast<uint8_t>(at - kKeys);
  if (analog_send(21)) result("DTMF: OK");
}

void act_comp(const char* text) {
  on_off_test(text, 23, "COMP: Usage COMP ON|OFF", "Received COMP command");
}

void act_rssi() {
  if (!analog_send(25)) return;
  if (rsp_length < 4) {
    act_show_short();
    return;
  }
  char text[16];
  // The single byte is padded to four digits, so 0x7F shows as 007F.
  snprintf(text, sizeof text, "RSSI = %04X", unsigned{rsp[3]});
  result(text);
}

void act_rcvs1() {
  if (wsts_ongoing) {
    warning("RCVS1: Already doing WSTS test", nullptr);
    return;
  }
  // The flag takes the outcome of the exchange, so a failed start leaves no test marked as running
  // and WSTS stays available.
  rcvs1_ongoing = analog_send(15);
  if (rcvs1_ongoing) result("RCVS1: Test begun.");
}

void act_wsts() {
  if (rcvs1_ongoing) {
    warning("WSTS: Already doing RCVS1 test", nullptr);
    return;
  }
  wsts_ongoing = analog_send(16);
  if (wsts_ongoing) result("WSTS: Test begun");
}

void act_terminate() {
  if (!rcvs1_ongoing && !wsts_ongoing) {
    warning("TERMINATE: No ongoing test in progress", nullptr);
    return;
  }
  // A failed exchange returns with the flags untouched, so the test still counts as running and
  // TERMINATE can be repeated.
  if (!analog_send(19)) return;
  // The counts are read only when they arrived; a shorter answer still ends
  // the test, and is shown as the bad length it is.
  const LeView r(rsp, rsp_length);
  // Remembers which test ran, because both flags are cleared before the result is formatted.
  const bool rcvs1 = rcvs1_ongoing;
  rcvs1_ongoing = wsts_ongoing = false;
  if (!r.has(3, 2)) {
    disp_com_result(kStatusError);
    return;
  }
  char text[64];
  // Bytes 3 and 4 are two separate counts for RCVS1 but one 16-bit count, low byte first, for
  // WSTS: 34 12 shows as 1234.
  if (rcvs1) {
    snprintf(text, sizeof text, "RCVS1: Uncorrected = %02X,  Corrected =  %02X", unsigned{*r.u8(3)},
             unsigned{*r.u8(4)});
  } else {
    snprintf(text, sizeof text, "WSTS: Word syncs cnt = %04X", unsigned{*r.u16(3)});
  }
  result(text);
}

void act_cdata(const uint32_t bytes[6]) {
  // Only the low eight bits of each value are sent, so 300 becomes 44.
  for (int i = 0; i < 6; ++i) req[3 + i] = static_cast<uint8_t>(bytes[i]);
  if (analog_send(20)) result("CDATA: OK");
}

void act_pcm_lb(const char* text) {
  loop_back(kCodePcmLb, text, "PCM_LB: Usage PCM_LB ON|OFF", "PCM_LB: Vocoder PCM_LB ON",
            "PCM_LB: Vocoder PCM_LB OFF");
}

void act_pkt_lb(const char* text) {
  loop_back(kCodePktLb, text, "PKT_LB: Usage PKT_LB ON|OFF", "PKT_LB: Vocoder PKT_LB ON",
            "PKT_LB: Vocoder PKT_LB OFF");
}

#include "script/ctl_link.h"

#include <strings.h>

#include "core/vek.h"
#include "link/kv_com.h"
#include "nv/kv_clk.h"
#include "script/act_all.h"

ctl_exchange_fn ctl_exchange = ctl_link_exchange;
ctl_time_format_fn ctl_time_format = ctl_time_format_default;

ctl_reply ctl_link_exchange(diag_req_type* record, uint8_t* request, uint8_t* response,
                            uint16_t request_length, uint16_t response_length) {
  if (record == nullptr) {
    return {req_buff_send(request, response, request_length, response_length), response_length};
  }
  TCB_TYP* self = vek_self();
  q_link(record, &record->link);
  record->tcb = self;
  record->sigs = kSigReqDone;
  record->tx_buf = request;
  record->tx_len = request_length;
  record->rx_buf = response;
  record->rx_max = response_length;
  p_com_send(self, kSigReqDone, record);
  vek_wait(kSigReqDone);
  vek_clr_sigs(self, kSigReqDone);
  err_chk(record);
  return {record->status, response_length};
}

uint16_t ctl_u16(const uint8_t* packet, size_t length, size_t at) {
  if (at + 2 > length) return 0;
  return static_cast<uint16_t>(packet[at] | packet[at + 1] << 8);
}

uint32_t ctl_u32(const uint8_t* packet, size_t length, size_t at) {
  if (at + 4 > length) return 0;
  return static_cast<uint32_t>(ctl_u16(packet, length, at)) |
         static_cast<uint32_t>(ctl_u16(packet, length, at + 2)) << 16;
}

int ctl_on_off(const char* text) {
  if (text == nullptr) return -1;
  if (strcasecmp(text, "ON") == 0) return 1;
  if (strcasecmp(text, "OFF") == 0) return 0;
  return -1;
}

int ctl_time_format_default(const qword& time, char* text) {
  qword t = time;
  qw_div(t, t, 32768);
  qw_div(t, t, 1600);
  clk_fmt(qw_lo(t), text);
  text[17] = '\0';
  return 1;
}

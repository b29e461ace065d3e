#include "nv/nv_act.h"

#include "core/le_bytes.h"
#include "core/settings.h"
#include "nv/nv_line.h"
#include "nv/nv_r.h"
#include "script/act_all.h"
#include "script/arg_queue.h"
#include "script/kvscript.h"
#include "script/parse_tables.h"

namespace {

uint16_t item_code_of(const uint8_t* pkt) { return LeView(pkt, nv_pkt_len).u16(1).value_or(0); }

// Sends the request; true when a whole response for the command arrived.
// Every field of an NV response lies in its fixed nv_pkt_len bytes, so a
// shorter one is reported as such and none of it is read.
bool nv_exchange(uint8_t cmd, const uint8_t* rsp, nv_out& out) {
  uint16_t rx_len = 0;
  const uint16_t status = req_buff_send(act_req_buf, act_rsp_buf, nv_pkt_len, nv_pkt_len, &rx_len);
  if (rx_len == 0 && status != kStatusTimeout) {
    out.short_response();  // not even a code arrived
    return false;
  }
  if (status != kStatusReceived || rsp[0] != cmd) {
    out.failed(status, rsp[0]);
    return false;
  }
  if (rx_len < nv_pkt_len) {
    out.short_response();
    return false;
  }
  return true;
}

void unexpected_item(const uint8_t* rsp, nv_out& out) {
  nv_line l;
  l.add("Unexpected nv_item in response: ").hex(item_code_of(rsp), 4);
  out.error(l.c_str());
}

}  // namespace

void nv_read_action(const nv_item_type& item, uint32_t number, uint16_t model, nv_out& out) {
  uint8_t* const req = act_req_buf + kPktOffset;
  const uint8_t* const rsp = act_rsp_buf + kPktOffset;
  if (!nv_read_build(item.code, number, req, model, out)) return;
  if (!nv_exchange(nv_read_cmd, rsp, out)) return;
  if (item_code_of(rsp) != item.code) {
    unexpected_item(rsp, out);
    return;
  }
  nv_read_rsp_display(rsp, nv_pkt_len, model, out);
}

void nv_write_action(const nv_item_type& item, const nv_arg* args, size_t nargs, uint16_t model,
                     nv_out& out) {
  uint8_t* const req = act_req_buf + kPktOffset;
  const uint8_t* const rsp = act_rsp_buf + kPktOffset;
  if (item.nargs != 0 && nargs != item.nargs) {
    out.warning(nargs < item.nargs ? "Too few arguments, please try again"
                                   : "Too many arguments, please try again",
                nullptr);
    return;
  }
  if (!nv_write_build(req, item.code, args, nargs, model, out)) {
    out.error("Parameters incorrect in command");
    return;
  }
  req[0] = nv_write_cmd;
  le_put16(req + 1, item.code);
  if (!nv_exchange(nv_write_cmd, rsp, out)) return;
  if (item_code_of(rsp) != item.code) {
    unexpected_item(rsp, out);
    return;
  }
  std::string line = "NV Write response: ";
  line += nv_status_text(LeView(rsp, nv_pkt_len).u16(nv_status_off).value_or(0));
  out.line(line.c_str());
}

namespace {

// The script window as the NV code's output.
class script_out : public nv_out {
 public:
  void line(const char* text) override { script_disp(text, kColResult); }
  void error(const char* text) override { script_disp(text, kColWarning); }
  void warning(const char* message, const char* detail) override { ::warning(message, detail); }
  void failed(int status, uint8_t) override { act_show_failure(uint16_t(status), act_rsp_buf); }
  void short_response() override { disp_com_result(kStatusError); }
};

const nv_item_type* item_row(int item) {
  return item >= 0 && size_t(item) < nv_item_count ? &nv_items[item] : nullptr;
}

}  // namespace

void act_nv_read(int item, uint32_t number) {
  const nv_item_type* row = item_row(item);
  if (row == nullptr) return;
  script_out out;
  nv_read_action(*row, number, get_kv_model(), out);
}

void act_nv_write(int item, q_type* args) {
  const nv_item_type* row = item_row(item);
  nv_arg list[kArgCount];
  size_t n = 0;
  for (arg_type* a; n < size_t(kArgCount) && (a = arg_at(args, int(n))) != nullptr; ++n) {
    bool is_text = a->kind == kTokString;
    list[n] = {is_text, uint32_t(a->value), is_text ? arg_text(a) : nullptr};
  }
  if (row != nullptr) {
    script_out out;
    nv_write_action(*row, list, n, get_kv_model(), out);
  }
  arg_cleanup(args);
}

#include "nv/nv_act.h"

#include "nv/nv_line.h"
#include "nv/nv_r.h"

namespace {

uint16_t item_code_of(const uint8_t* pkt) { return uint16_t(pkt[1] | pkt[2] << 8); }

void unexpected_item(const uint8_t* rsp, nv_out& out) {
  nv_line l;
  l.add("Unexpected nv_item in response: ").hex(item_code_of(rsp), 4);
  out.error(l.c_str());
}

}  // namespace

void nv_read_action(const nv_item_type& item, uint32_t number, uint8_t* req, uint8_t* rsp,
                    uint16_t model, nv_port& port, nv_out& out) {
  if (!nv_read_build(item.code, number, req, model, out)) return;
  int status = port.exchange(req, nv_pkt_len, rsp, nv_pkt_len);
  if (status != nv_status_received || rsp[0] != nv_read_cmd) {
    port.failed(status, rsp[0]);
    return;
  }
  if (item_code_of(rsp) != item.code) {
    unexpected_item(rsp, out);
    return;
  }
  nv_read_rsp_display(rsp, nv_pkt_len, model, out);
}

void nv_write_action(const nv_item_type& item, const nv_arg* args, size_t nargs, uint8_t* req,
                     uint8_t* rsp, uint16_t model, nv_port& port, nv_out& out) {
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
  req[1] = uint8_t(item.code);
  req[2] = uint8_t(item.code >> 8);
  int status = port.exchange(req, nv_pkt_len, rsp, nv_pkt_len);
  if (status != nv_status_received || rsp[0] != nv_write_cmd) {
    port.failed(status, rsp[0]);
    return;
  }
  if (item_code_of(rsp) != item.code) {
    unexpected_item(rsp, out);
    return;
  }
  std::string line = "NV Write response: ";
  line += nv_status_text(uint16_t(rsp[nv_status_off] | rsp[nv_status_off + 1] << 8));
  out.line(line.c_str());
}

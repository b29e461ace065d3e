/*
 * Connects the NV_READ and NV_WRITE script commands to the NV module. An item index is looked up
 * in the item table, queued arguments are copied into a plain list, and the module gets packet
 * pointers into the two buffers held here. It calls back through two small adapters, one for the
 * exchange and one for the script window. An index outside the table ends either command silently.
 */
#include "script/act_nv.h"

#include "core/settings.h"
#include "nv/nv_act.h"
#include "script/act_all.h"
#include "script/arg_queue.h"
#include "script/kvscript.h"
#include "script/parse_tables.h"

namespace {

// The NV commands' own request and response buffers.
uint8_t nv_req_buf[kReqBufSize];
uint8_t nv_rsp_buf[kRspBufSize];

class script_nv_port : public nv_port {
 public:
  // req and rsp are the packets inside nv_req_buf and nv_rsp_buf.
  int exchange(uint8_t* req, size_t req_len, uint8_t* rsp, size_t rsp_len) override {
    // Steps back to the start of each buffer, so req and rsp must point exactly kPktOffset bytes
    // into theirs.
    return req_buff_send(req - kPktOffset, rsp - kPktOffset, static_cast<uint16_t>(req_len),
                         static_cast<uint16_t>(rsp_len));
  }
  void failed(int status, uint8_t rsp_code) override {
    disp_com_result(static_cast<uint16_t>(status));
    script_disp(bad_packet_func(rsp_code), kColWarning);
  }
};

class script_nv_out : public nv_out {
 public:
  void line(const char* text) override { script_disp(text, kColResult); }
  void error(const char* text) override { script_disp(text, kColWarning); }
  void warning(const char* message, const char* detail) override { ::warning(message, detail); }
};

const nv_item_type* item_at(int item) {
  if (item < 0 || static_cast<size_t>(item) >= nv_item_count) return nullptr;
  return &nv_items[item];
}

}  // namespace

void act_nv_read(int item, uint32_t number) {
  const nv_item_type* it = item_at(item);
  if (it == nullptr) return;
  script_nv_port port;
  script_nv_out out;
  nv_read_action(*it, number, nv_req_buf + kPktOffset, nv_rsp_buf + kPktOffset, get_kv_model(), port,
                 out);
}

void act_nv_write(int item, q_type* args) {
  const nv_item_type* it = item_at(item);
  if (it == nullptr) return;
  nv_arg list[kArgCount];
  size_t n = 0;
  // n is both the count and the next queue position; the kArgCount bound keeps list from
  // overflowing. The elements stay in the queue.
  for (arg_type* a = arg_at(args, 0); a != nullptr && n < kArgCount; a = arg_at(args, static_cast<int>(n))) {
    const bool text = a->kind == kTokString;
    list[n++] = {text, static_cast<uint32_t>(a->value), text ? arg_text(a) : nullptr};
  }
  script_nv_port port;
  script_nv_out out;
  nv_write_action(*it, list, n, nv_req_buf + kPktOffset, nv_rsp_buf + kPktOffset, get_kv_model(), port,
                  out);
}

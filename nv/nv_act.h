// NV_READ and NV_WRITE as commands: build the request, exchange it with the
// handset, show the answer. The exchange and the failure lines come from the
// action framework through `nv_port`, so the commands are tested without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nv/nv_items.h"
#include "nv/nv_out.h"
#include "nv/nv_w.h"

class nv_port {
 public:
  virtual ~nv_port() = default;
  // One exchange of the request (req_len bytes) for a response of up to
  // rsp_len bytes; returns the exchange status (3: a response arrived) and
  // sets *rx_len to the response bytes that arrived.
  virtual int exchange(uint8_t* req, size_t req_len, uint8_t* rsp, size_t rsp_len,
                       size_t* rx_len) = 0;
  // Shows why an exchange failed: the status, and the handset's rejection
  // code (the response's command code).
  virtual void failed(int status, uint8_t rsp_code) = 0;
  // Shows that the response echoed the command but ended before its fields.
  virtual void short_response() = 0;
};

constexpr int nv_status_received = 3;

// `req` and `rsp` hold at least nv_pkt_len bytes each; the request keeps the
// bytes that the builders do not write.
void nv_read_action(const nv_item_type& item, uint32_t number, uint8_t* req, uint8_t* rsp,
                    uint16_t model, nv_port& port, nv_out& out);
void nv_write_action(const nv_item_type& item, const nv_arg* args, size_t nargs, uint8_t* req,
                     uint8_t* rsp, uint16_t model, nv_port& port, nv_out& out);

struct q_type;

// The NV_READ and NV_WRITE commands of the command language: `item` is the
// row of the keyword table, `args` the line's argument queue (emptied here).
// They use the action framework's buffers and exchange and the script window.
void act_nv_read(int item, uint32_t number);
void act_nv_write(int item, q_type* args);

// NV_READ and NV_WRITE as commands: build the request, exchange it with the
// handset through the action framework, show the answer on an `nv_out`
// (the script window, or a recorder in the tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nv/nv_items.h"
#include "nv/nv_out.h"
#include "nv/nv_w.h"

constexpr int nv_status_received = 3;

// Both build in the action framework's request buffer (which keeps the bytes
// the builders do not write), exchange it through req_buff_send and show
// the answer on out.
void nv_read_action(const nv_item_type& item, uint32_t number, uint16_t model, nv_out& out);
void nv_write_action(const nv_item_type& item, const nv_arg* args, size_t nargs, uint16_t model,
                     nv_out& out);

struct q_type;

// The NV_READ and NV_WRITE commands of the command language: `item` is the
// row of the keyword table, `args` the line's argument queue (emptied here).
// They use the action framework's buffers and exchange and the script window.
void act_nv_read(int item, uint32_t number);
void act_nv_write(int item, q_type* args);

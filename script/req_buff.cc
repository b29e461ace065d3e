// One exchange through the com task, in the calling order every requester
// follows: link the record, queue it, wait for the com task's signal, check.
#include "core/kv_queue.h"
#include "core/vek.h"
#include "link/kv_com.h"
#include "script/act_all.h"

namespace {

diag_req_type act_req;

}  // namespace

uint16_t link_exchange(uint8_t* request, uint8_t* response, uint16_t request_length,
                       uint16_t response_length) {
  TCB_TYP* self = vek_self();
  q_link(&act_req, &act_req.link);
  act_req.tcb = self;
  act_req.sigs = kSigReqDone;
  act_req.tx_buf = request;
  act_req.tx_len = request_length;
  act_req.rx_buf = response;
  act_req.rx_max = response_length;
  p_com_send(self, kSigReqDone, &act_req);
  // No time limit here: the com task always answers, with status 5 after its
  // own time-out.
  vek_wait(kSigReqDone);
  vek_clr_sigs(self, kSigReqDone);
  err_chk(&act_req);
  act_rx_len = act_req.rx_len;
  return act_req.status;
}

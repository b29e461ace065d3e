// The actions' one exchange through the com task.
#include "link/kv_com.h"
#include "script/act_all.h"

diag_req_type act_req;

uint16_t req_buff_send(uint8_t* request, uint8_t* response, uint16_t request_length,
                       uint16_t response_length, uint16_t* rx_len) {
  const com_reply r = com_exchange(&act_req, request, request_length, response, response_length);
  if (rx_len != nullptr) *rx_len = r.rx_len;
  return r.status;
}

#include "script/act_ext.h"

#include <cstdio>

#include "log/kvlogint.h"
#include "nv/nv_act.h"
#include "script/kvscript.h"

void act_not_available(const char* command) {
  char text[64];
  snprintf(text, sizeof text, "%s is not available yet", command);
  warning(text, nullptr);
}

namespace {

// Stand-ins, one per command, each ignoring its arguments.
void na_mode(uint32_t) { act_not_available("MODE"); }
void na_key(uint32_t, uint32_t) { act_not_available("KEY"); }
void na_key_lock(uint32_t) { act_not_available("HS_LOCK"); }
void na_dial(const char*, uint32_t) { act_not_available("DIAL"); }
void na_dial_end() { act_not_available("DIAL_END"); }
void na_ser_reset() { act_not_available("SER_RESET"); }
void na_ser_report() { act_not_available("SER_REPORT"); }
void na_dipsw(uint32_t) { act_not_available("DIPSW"); }
void na_carrier(const char*) { act_not_available("CARRIER"); }
void na_loadsynth(uint32_t) { act_not_available("LOAD-SYNTH"); }
void na_setattn(uint32_t) { act_not_available("SET-ATTN"); }
void na_rxmute(const char*) { act_not_available("RXMUTE"); }
void na_txmute(const char*) { act_not_available("TXMUTE"); }
void na_st(const char*) { act_not_available("ST"); }
void na_saton(uint32_t) { act_not_available("SATON"); }
void na_satoff() { act_not_available("SATOFF"); }
void na_dtmf(const char*) { act_not_available("DTMF"); }
void na_comp(const char*) { act_not_available("COMP"); }
void na_rssi() { act_not_available("RSSI"); }
void na_rcvs1() { act_not_available("RCVS1"); }
void na_wsts() { act_not_available("WSTS"); }
void na_cdata(const uint32_t*) { act_not_available("CDATA"); }
void na_terminate() { act_not_available("TERMINATE"); }
void na_err_get() { act_not_available("ERR_GET"); }
void na_err_clr(uint32_t) { act_not_available("ERR_CLR"); }
void na_pcm_lb(const char*) { act_not_available("PCM_LB"); }
void na_pkt_lb(const char*) { act_not_available("PKT_LB"); }
void na_parm_get(uint32_t) { act_not_available("PARM_GET"); }
void na_parm_set(uint32_t, uint32_t) { act_not_available("PARM_SET"); }
void na_multi_addr(uint32_t) { act_not_available("MULTI_ADDR"); }
void na_multi_addr_get() { act_not_available("MULTI_ADDR"); }
void na_multi_addr_srch() { act_not_available("MULTI_ADDR_SEARCH"); }
void na_get_screen() { act_not_available("GET_SCREEN"); }
void na_seq_nums() { act_not_available("SEQ_NUMS"); }
void na_sleep(const char*) { act_not_available("SLEEP"); }
void na_timestamp() { act_not_available("TIMESTAMP"); }
void na_spc(const char*) { act_not_available("SPC"); }
void na_phone_state() { act_not_available("PHONE_STATE"); }
void na_pilot_sets() { act_not_available("PILOT_SETS"); }
void na_to_data_mode() { act_not_available("TO_DATA_MODE"); }

}  // namespace

act_ext_ops act_ext = {
    act_nv_read, act_nv_write, na_mode, na_key,
    na_key_lock, na_dial, na_dial_end, na_ser_reset,
    na_ser_report, na_dipsw, na_carrier, na_loadsynth,
    na_setattn, na_rxmute, na_txmute, na_st,
    na_saton, na_satoff, na_dtmf, na_comp,
    na_rssi, na_rcvs1, na_wsts, na_cdata,
    na_terminate, na_err_get, na_err_clr, na_pcm_lb,
    na_pkt_lb, na_parm_get, na_parm_set, na_multi_addr,
    na_multi_addr_get, na_multi_addr_srch, na_get_screen, na_seq_nums,
    na_sleep, act_logmask, act_logging, na_timestamp,
    na_spc, na_phone_state, na_pilot_sets, na_to_data_mode,
};

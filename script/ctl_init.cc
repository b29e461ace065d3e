#include "script/ctl_init.h"

#include "core/kv_keys.h"
#include "script/act_ctl.h"
#include "script/act_err.h"
#include "script/act_ext.h"
#include "script/act_test.h"
#include "script/kv_dipsw.h"
#include "script/kv_parm.h"

namespace {

void dipsw_status_key(int) {
  dipsw_status_set();
}

}  // namespace

void ctl_init() {
  act_ext_ops& a = act_ext;
  a.mode = act_mode;
  a.key = act_key;
  a.key_lock = act_key_lock;
  a.dial = act_dial;
  a.dial_end = act_dial_end;
  a.ser_reset = act_ser_reset;
  a.ser_report = act_ser_report;
  a.dipsw = act_dipsw;
  a.carrier = act_carrier;
  a.loadsynth = act_loadsynth;
  a.setattn = act_setattn;
  a.rxmute = act_rxmute;
  a.txmute = act_txmute;
  a.st = act_st;
  a.saton = act_saton;
  a.satoff = act_satoff;
  a.dtmf = act_dtmf;
  a.comp = act_comp;
  a.rssi = act_rssi;
  a.rcvs1 = act_rcvs1;
  a.wsts = act_wsts;
  a.cdata = act_cdata;
  a.terminate = act_terminate;
  a.err_get = act_err_get;
  a.err_clr = act_err_clr;
  a.pcm_lb = act_pcm_lb;
  a.pkt_lb = act_pkt_lb;
  a.parm_get = act_parm_get;
  a.parm_set = act_parm_set;
  a.multi_addr = act_multi_addr;
  a.multi_addr_get = act_multi_addr_get;
  a.multi_addr_srch = act_multi_addr_srch;
  a.get_screen = act_get_screen;
  a.seq_nums = act_seq_nums;
  a.sleep = act_sleep;
  a.timestamp = act_timestamp;
  a.spc = act_spc;
  a.phone_state = act_phone_state;
  a.pilot_sets = act_pilot_sets;
  a.to_data_mode = act_to_data_mode;

  kv_key_hooks.dipsw_status_set = dipsw_status_key;
  kv_key_hooks.dipsw_enter = dipsw_enter;
  kv_key_hooks.parm_reset = parm_reset_key;

  dipsw_fields_init();
}

// The commands that talk to the handset, each typed as a line and answered
// with any response: PEEK, POKE, INP, OUTP, handset control, analog tests,
// the error log, SER, NV_READ of every item, NV_WRITE, DIP switches and the
// parameter commands, and the parameter screens' polling. Every byte of the
// response buffer past those received is marked unreadable.
#include <string>
#include <vector>

#include "fuzz/fuzz_handset.h"
#include "fuzz/fuzz_script_env.h"
#include "fuzz/fuzz_util.h"
#include "nv/nv_items.h"
#include "script/kv_dipsw.h"
#include "script/kv_parm.h"

namespace {

const char* const lines[] = {
    "PEEK BYTE 1000:0000 16",
    "PEEK WORD 1000:0000 8",
    "PEEK DWORD 1000:0000 4",
    "PEEK NV_BYTE 5 16",
    "PEEK NV_WORD 5 8",
    "PEEK NV_DWORD 5 4",
    "POKE BYTE 1000:0000 0x12",
    "POKE WORD 1000:0000 0x1234",
    "POKE DWORD 1000:0000 0x12345678",
    "POKE NV_BYTE 5 1",
    "INP BYTE 0x2F8",
    "INP WORD 0x2F8",
    "INP DWORD 0x2F8",
    "OUTP BYTE 0x2F8 1",
    "OUTP WORD 0x2F8 2",
    "MODE OFFLINE-A",
    "KEY FIVE",
    "KEY_HOLD END",
    "HS_LOCK L",
    "DIAL \"5551234\"",
    "DIAL_END",
    "SER_RESET",
    "SER_REPORT",
    "DIPSW 0x0101",
    "CARRIER ON",
    "CARRIER OFF",
    "RXMUTE ON",
    "TXMUTE OFF",
    "ST ON",
    "SATON 1",
    "SATOFF",
    "DTMF \"12\"",
    "COMP ON",
    "RSSI",
    "RCVS1",
    "WSTS",
    "CDATA 1 2 3 4 5 300",
    "TERMINATE",
    "ERR_GET",
    "ERR_CLR 3",
    "PCM_LB ON",
    "PKT_LB OFF",
    "PARM_GET all",
    "PARM_GET mux2",
    "PARM_GET layer2",
    "PARM_SET 3 0x12345678",
    "MULTI_ADDR 7",
    "MULTI_ADDR",
    "GET_SCREEN",
    "SEQ_NUMS",
    "SLEEP ON",
    "LOGMASK 0x1234",
    "TIMESTAMP",
    "SPC \"000000\"",
    "PHONE_STATE",
    "PILOT_SETS",
    "TO_DATA_MODE",
    "NV_WRITE ACCOLC {2, 10, 3}",
    "NV_WRITE SLOT_CYCLE_INDEX {8}",
    "NV_WRITE CDMA_SID_LOCK {0, 1, 2, 3, 4, 5, 32768}",
    "NV_WRITE MIN1 {0, \"5550123\"}",
    "NV_WRITE SPEED_DIAL {0, \"5551234\", \"HOME\"}",
};
constexpr size_t kLines = sizeof lines / sizeof lines[0];

}  // namespace

// A failed frame is copied whole for the error screens, over the marks of
// what did not arrive: memcpy and memset go unchecked, every load of the code
// stays checked.
extern "C" const char* __asan_default_options() { return "replace_intrin=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::script_reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  fuzz::handset hs(in);
  set_kv_model(in.u8() % 6);
  const size_t pick = in.u16() % (kLines + nv_item_count + 3);
  std::string line;
  if (pick < kLines) {
    line = lines[pick];
  } else if (pick < kLines + nv_item_count) {
    // NV_READ of one item, with an index for the items that take one.
    line =
        std::string("NV_READ ") + nv_items[pick - kLines].name + " " + std::to_string(in.u8() % 4);
  }
  if (!line.empty()) {
    fuzz::script_line(line.c_str());
  } else if (pick == kLines + nv_item_count) {
    dipsw_enter();
    act_dipsw(in.u16());
  } else if (pick == kLines + nv_item_count + 1) {
    parm_update_func();
  } else {
    parm_reset();
  }
  return 0;
}

// The command language on any text: the lexer, the grammar and the actions,
// on one command line or on a script file run with RUN. The interpreter runs
// in a task on the executive's virtual clock, so WAIT and PAUSE pass in
// virtual time; the handset never answers.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/vek_test.h"
#include "fuzz/fuzz_script_env.h"
#include "fuzz/fuzz_util.h"
#include "link/kv_com.h"

namespace {

constexpr uint16_t kSigGo = 0x0100;
constexpr uint16_t kSigNever = 0x8000;
constexpr int kMaxPasses = 20000;
constexpr int kMaxRounds = 20000;  // of 4000 ticks each

TCB_TYP boot_tcb, script_tcb;
std::string g_line;
volatile int done = 0;

// The handset never answers.
void no_link(diag_req_type* rec) {
  rec->rx_len = 0;
  rec->frame_bad = 0;
  rec->status = kStatusTimeout;
}

void script_task(uint32_t) {
  for (;;) {
    vek_wait(kSigGo);
    vek_clr_sigs(&script_tcb, kSigGo);
    fuzz::script_reset();
    com_test_serve = no_link;
    fuzz::script_line(g_line.c_str());
    fuzz::script_drain(kMaxPasses);
    script_close_transcript();
    done = 1;
  }
}

void boot(uint32_t) {
  vek_def_task(&script_tcb, nullptr, 0, 90, script_task, 0);
  for (;;) vek_wait(kSigNever);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Scripts may write transcripts and read files: all of it in a folder of
  // the harness's own.
  char dir[] = "/tmp/kv-fuzz-script-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  vek_test_start(&boot_tcb, 100, boot, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  const bool as_file = in.u8() & 1;
  if (as_file) {
    // The whole rest is the script file; the line runs it.
    std::FILE* f = std::fopen("f.scr", "wb");
    if (f == nullptr) return 0;
    if (in.n) std::fwrite(in.p, 1, in.n, f);
    std::fclose(f);
    g_line = "RUN f.scr";
  } else {
    g_line = in.rest();
  }
  done = 0;
  vek_test_irq([] { vek_set_sigs(&script_tcb, kSigGo); });
  for (int i = 0; i < kMaxRounds && !done; ++i) vek_test_irq([] { vek_tick(4000); });
  FUZZ_CHECK(done);
  return 0;
}

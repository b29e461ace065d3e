/*
 * Drives the executive from the calling thread. A start resets it before defining the first task,
 * and interrupts are delivered one at a time with a settle after each.
 */
#include "core/vek_test.h"

#include <cstdio>
#include <cstdlib>

#include "platform/vek_port.h"

void vek_test_settle() {
  // A task that never waits is a bug in the test or the code under test.
  if (!vek_wait_idle(20000)) {
    std::fprintf(stderr, "vek_test_settle: a task did not wait within 20 s\n");
    std::abort();
  }
}

void vek_test_start(TCB_TYP* P_TCB, uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM) {
  vek_reset_for_start();
  vek_def_task(P_TCB, nullptr, 0, P_PRI, P_PROC, P_PARAM);
  vek_test_settle();
}

void vek_test_start_running(TCB_TYP* P_TCB, uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM) {
  vek_reset_for_start();
  vek_def_task(P_TCB, nullptr, 0, P_PRI, P_PROC, P_PARAM);
}

void vek_test_ticks(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // One vek_tick(300) would wake a task on a 3-tick timed wait once, not 100 times.
    vek_test_irq([] { vek_tick(1); });
  }
}

void vek_test_on_ints_enabled(void (*fn)()) {
  vek_ints_enabled_hook.store(fn, std::memory_order_release);
}

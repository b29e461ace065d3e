// The executive on a virtual clock, for tests. The test's own thread plays
// interrupt level: it starts the first task, delivers ticks and interrupts
// itself, and after each step waits until every task waits, so timing tests
// are exact and never sleep.
#pragma once

#include <cstdint>

#include "core/vek.h"

// Resets the executive and starts the first task, which runs at once; returns
// when every task waits.
void vek_test_start(TCB_TYP* P_TCB, uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM);
// The same, without waiting: for a first task that runs on (the test then
// interrupts it from its own thread).
void vek_test_start_running(TCB_TYP* P_TCB, uint16_t P_PRI, vek_proc P_PROC, uint32_t P_PARAM);
// Waits until no task is ready (the idle task holds the processor).
void vek_test_settle();
// Delivers n ticks, one interrupt each, settling after each.
void vek_test_ticks(uint32_t n);

// From now on, fn runs each time a task enables interrupts again (its
// outermost ena_ints), as an interrupt left pending while they were disabled
// would be taken then; null stops it. fn runs on the task's thread and may
// deliver device input between vek_int_prolog and vek_int_epilog. It is a test
// seam of the executive, null in the program.
void vek_test_on_ints_enabled(void (*fn)());

// Runs fn at interrupt level (between vek_int_prolog and vek_int_epilog), then
// settles.
template <typename F>
void vek_test_irq(F&& fn) {
  vek_int_prolog();
  fn();
  vek_int_epilog();
  vek_test_settle();
}

// The contract between the executive (core/vek.cc) and interrupt level
// (platform/irq.cc), and the executive's entry points for the virtual clock
// of the tests. Nothing else includes this.
#pragma once

#include <atomic>

// Interrupt level on the calling thread until platform_exit; vek_init calls
// it once the first task has started, so the starting thread becomes the
// interrupt-level thread. Defined by the platform.
[[noreturn]] void irq_run();

// The tickless tick's hooks, called by vek_set_timer with the interrupt lock
// held: before, to deliver the ticks that passed since the last delivery (so
// that they do not count against the new timer); after, to wake interrupt
// level in time for the earliest expiry. Set by timer_init, cleared by
// timer_kill; null while the tick is off. Defined by the executive.
extern void (*vek_timer_before_set_hook)();
extern void (*vek_timer_after_set_hook)();

// Empties the task and timer lists and makes the idle task current, as
// vek_init does first; tasks of an earlier start never run again. Defined by
// the executive.
void vek_reset_for_start();

// Waits up to timeout_ms until the idle task is current and no task is ready;
// false on the time-out. Defined by the executive.
bool vek_wait_idle(int timeout_ms);

// Test seam: when set, called on the task thread each time task code lets go
// of the interrupt lock at its outermost ena_ints, with the lock free. It
// stands for an interrupt that became pending while interrupts were disabled
// and is taken the moment they are enabled again: the function may run
// interrupt-level code there (between vek_int_prolog and vek_int_epilog).
// Null in the program, where it costs one test. Defined by the executive; set
// through vek_test_on_ints_enabled (core/vek_test.h).
extern std::atomic<void (*)()> vek_ints_enabled_hook;

// The contract between the executive (core/vek.cc) and interrupt level
// (platform/irq.cc), and the executive's entry points for the virtual clock
// of the tests. Nothing else includes this.
#pragma once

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

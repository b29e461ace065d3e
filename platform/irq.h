// Interrupt level on Linux: one platform thread that sleeps in epoll and runs
// the tick and the device handlers between vek_int_prolog and vek_int_epilog.
//
// Devices (serial ports, the terminal) register a descriptor and a handler;
// the handler runs at interrupt level whenever the descriptor is ready, and may
// call the executive's interrupt-safe operations (vek_set_sigs, vek_set_timer,
// ...). Periodic callbacks serve work such as reopening a lost device.
#pragma once

#include <cstdint>

using irq_handler = void (*)(void* ctx, int fd, uint32_t events);
using irq_periodic = void (*)(void* ctx);
using irq_signal = void (*)(int signo);

// Blocks SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT and SIGUSR1 in the
// calling thread (and so in every thread it starts) and routes them to
// interrupt level. Call once at start-up before any thread starts.
void irq_block_signals();
// Runs fn(signo) at interrupt level when the signal arrives. Any thread.
void irq_add_signal(int signo, irq_signal fn);

// Watches fd for the epoll events mask; the handler runs at interrupt level.
// May be called from any thread. Returns false when epoll refuses the fd.
bool irq_add_fd(int fd, uint32_t events, irq_handler handler, void* ctx);
// Changes the events watched on fd (for example to add EPOLLOUT while a
// transmit ring holds bytes).
bool irq_mod_fd(int fd, uint32_t events);
// Stops watching fd. The handler does not run again once this returns when
// called at interrupt level; from a task it runs no more after the next wake.
void irq_remove_fd(int fd);
// Calls fn(ctx) at interrupt level about every period_ms milliseconds.
void irq_add_periodic(int period_ms, irq_periodic fn, void* ctx);
// Takes the expiries of a timer descriptor that fired, so that it is not
// readable again until it fires anew (one read takes them all; none to take
// when it was set again meanwhile).
void irq_take_timer(int fd);
// Wakes the interrupt thread so that it looks at its sources again.
void irq_kick();
// True on the interrupt-level thread.
bool irq_is_interrupt_thread();
// True once irq_run has started.
bool irq_running();
// Asks the interrupt-level thread to end the program with status.
void irq_request_exit(int status);

// irq_run, which vek_init calls, is in platform/vek_port.h.

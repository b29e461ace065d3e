// The one way out of the program. Any thread may call platform_exit: the exit
// hooks run (newest first: the terminal is restored, exit texts printed), the
// standard streams are flushed, and the process ends with the status. A task
// thread hands the exit to the interrupt-level thread and never returns.
#pragma once

using exit_hook = void (*)();

void platform_on_exit(exit_hook hook);
[[noreturn]] void platform_exit(int status);
// Restores the terminal (the exit hooks) on a crash, then dies of the signal.
void platform_install_crash_handlers();
// Runs the exit hooks once (also from the crash handlers); later calls do nothing.
void platform_run_exit_hooks();

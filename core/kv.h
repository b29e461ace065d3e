// Start-up, the main task and its loop, and shutdown.
#pragma once

#include <cstdint>

#include "core/vek.h"
#include "screen/kv_scr.h"  // the screen state the main loop steps by

extern TCB_TYP main_task;
extern TIM_TYP main_timer;
extern char quit_txt[71];  // shown at exit when not empty

// The program: start-up, then the executive. Returns only for the exits of the
// configuration (their statuses).
int kv_main(int argc, char** argv);
void main_func(uint32_t param);
[[noreturn]] void quit_func(int key);
// The exit's files: saves the setup and the log and says on rows 1 to 3 what
// failed ("Failed!" for the setup, quit_txt for the log, "Bad log release").
void quit_save_files();
// Stops the program when the log store cannot be created.
void xms_check();

// Start-up, the main task and its loop, and shutdown.
#pragma once

#include <cstdint>

#include "core/vek.h"

extern TCB_TYP main_task;
extern TIM_TYP main_timer;
extern uint8_t cur_scrn_g;   // screen now shown
extern uint8_t msg_pause;    // screen frozen: the main loop skips the debug messages
extern uint8_t stat_camera;  // status screen in camera mode (16 instead of 6)
extern char quit_txt[71];    // shown at exit when not empty

// The program: start-up, then the executive. Returns only for the exits of the
// configuration (their statuses).
int kv_main(int argc, char** argv);
void main_func(uint32_t param);
[[noreturn]] void quit_func(int key);
// Stops the program when the log store cannot be created.
void xms_check();

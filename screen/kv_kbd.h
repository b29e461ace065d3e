// The keyboard driver: a key queue filled at interrupt level from the
// terminal's input (platform/term_input.h) and emptied by the keyboard task.
// An extended key is queued as two bytes, 0 then its scan code. The queue
// holds a paste of a few kilobytes; what still does not fit is counted.
#pragma once

#include <cstdint>

#include "core/vek.h"

inline constexpr int kKbdQueueBytes = 8192;  // 8191 usable

// Puts the terminal into raw mode and starts reading it at interrupt level.
// Without a terminal (tests, input redirected) the queue still works.
void kbd_init();
// Stops reading, restores the terminal and prints what the screen holds
// (the exit texts) on it.
void kbd_kill();
// Nonzero while a byte is queued.
int kbd_hit();
// The next queued byte, 0xFF if none.
uint8_t kbd_get();
// Interrupt level: queues one key code (a character, or 256 + scan code) as
// one or two bytes, both or none; then wakes the task named by kbd_set_wake.
void kbd_put_key(uint16_t code);
// The task and signal to set when a key is queued.
void kbd_set_wake(TCB_TYP* task, uint16_t sigs);
// Empties the queue.
void kbd_flush();
// Keys dropped so far because the queue was full (any thread).
uint32_t kbd_dropped();

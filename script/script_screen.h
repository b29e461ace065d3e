// The script screen (21): binds the output window, the command line, the
// insert mark, the echo indicator, the pause banner and the bell of the
// command language to the screen's fields and the display, and gives the
// command line's field its handler and the screen's keys their handlers.
#pragma once

#include <cstdint>

struct scr_field_type;

// Binds everything above (kv's start-up, after parse_init and the screen tables).
void script_screen_bind();
// The command line's field function: event 3 is a key that reached it.
int script_func(int event, scr_field_type* field, uintptr_t key);

// The terminal's input at interrupt level: bytes from standard input are
// decoded (term_keys.h) into key codes and handed to a sink, which queues them
// for the keyboard task.
#pragma once

#include <cstdint>

using term_key_sink = void (*)(uint16_t code);

// Builds the key table from terminfo (the terminal must be set up,
// term_screen_open) and starts watching standard input.
void term_input_start(term_key_sink sink);
void term_input_stop();

// The Markov statistics screen (7): frame rates expected against received,
// bit errors and error rates of a test service option. The fields are the
// catalogue's (screen/kv_field.h).
#pragma once

#include <cstdint>

// One Markov request and the update of screen 7.
void mark_get();
// "C" on screen 7: clears the statistics in the handset.
void mark_reset(int key);
// A rate in hundredths of a percent as six characters, "  0.05" to "100.00",
// into text[7].
void mark_rate_text(uint32_t hundredths, char* text);
// The error rate of one matrix row (counters 10 wide) and its row counter.
uint32_t mark_row_rate(const uint16_t* row, int r, uint16_t row_counter);

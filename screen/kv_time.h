// The handset's system time: the time field of every screen and the text form
// of a handset time stamp (units of 1/52,428,800 s since 6 January 1980).
#pragma once

#include <cstdint>

#include "nv/kv_qw.h"
#include "screen/kv_scr.h"

extern qword ts;  // the last time the handset reported

// Whole seconds of a time stamp: (time / 32768) / 1600. The remainder of the
// second division (0.625 ms units within the second) goes to *frac.
uint64_t cdma_time_secs(const qword& time, uint16_t* frac);
// "MM/DD/YY HH:MM:SS" into text[0..16] and a zero at text[17]; returns 1, or 0
// (text untouched) when the seconds do not fit the calendar's 32 bits.
int cdma_time_format(const qword& time, char* text);
// One time request; sets the time field's text and attribute.
void time_func(int key, scr_field_type* field);

// The handset's error log (ERR_GET, ERR_CLR, through the analog test
// buffers) and its frame-rate counters (SER_RESET, SER_REPORT, through the
// action buffers).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kCodeErrGet = 42, kCodeErrClr = 43, kCodeSerReset = 44,
                         kCodeSerReport = 45;

void act_err_get();
void act_err_clr(uint32_t index);
void act_ser_reset();
void act_ser_report();

// The lines of a successful ERR_GET from its response packet, of which
// length bytes may be read: records past the response are not shown.
void err_get_show(const uint8_t* packet, size_t length);

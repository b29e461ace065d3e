// Calendar time of the handset's system clock.
//
// System time counts seconds since 6 January 1980 00:00:00 in an unsigned
// 32-bit value. The calendar arithmetic works from 1 January 1980 in four-year
// cycles that each begin with a leap year; every fourth year from 1980 is a
// leap year (there is no century rule), which holds for the clock's whole
// range. Times before the epoch wrap modulo 2^32, both ways.
#pragma once

#include <cstdint>

struct clk_julian_type {
  uint16_t year;    // full year, e.g. 1995
  uint16_t month;   // 1..12
  uint16_t day;     // day of the month 1..31 (day of the year for clk_julian_day_to_secs)
  uint16_t hour;    // 0..23
  uint16_t minute;  // 0..59
  uint16_t second;  // 0..59
};

// Seconds of the CDMA epoch after 1 January 1980 (five days).
inline constexpr uint32_t kClkEpochShiftSecs = 432000;

void clk_secs_to_julian(uint32_t secs, clk_julian_type& julian);
// From year, month, day of the month and time of day.
uint32_t clk_julian_to_secs(const clk_julian_type& julian);
// From year, day of the year (in day) and time of day; month is ignored.
uint32_t clk_julian_day_to_secs(const clk_julian_type& julian);
// Writes the 17 characters "MM/DD/YY HH:MM:SS" into buf[0..16], the month
// blank-filled and the rest zero-filled; buf[17] is not touched.
void clk_fmt(uint32_t secs, char* buf);

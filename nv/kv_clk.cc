/*
 * Turns clock seconds into calendar fields and back by table lookup within a cycle of 1461 days.
 * Splitting peels off seconds, minutes and hours by division and then finds year and month;
 * joining sums whole cycles, year and month offsets and the day, and folds in the time of day.
 * Both directions apply the same five-day shift, so a valid date survives the round trip. The
 * formatter is built on the splitting direction.
 */
#include "nv/kv_clk.h"

#include "nv/kv_misc.h"

namespace {

// Days before each year of a four-year cycle that begins with a leap year.
constexpr uint16_t kDaysBeforeYear[5] = {0, 366, 731, 1096, 1461};
// Days before each month, common and leap year.
constexpr uint16_t kDaysBeforeMonth[13] = {0,   31,  59,  90,  120, 151, 181,
                                           212, 243, 273, 304, 334, 365};
constexpr uint16_t kDaysBeforeMonthLeap[13] = {0,   31,  60,  91,  121, 152, 182,
                                               213, 244, 274, 305, 335, 366};
constexpr uint16_t kCycleDays = 1461;

// Index of a month number into the tables above; a month outside 1..12 is
// held to the table rather than read past it.
unsigned month_index(uint16_t month) {
  if (month == 0) return 0;
  return month > 12 ? 12 : month - 1u;
}

uint32_t day_to_secs(uint32_t days, const clk_julian_type& j) {
  return ((days * 24 + j.hour) * 60 + j.minute) * 60 + j.second - kClkEpochShiftSecs;
}

uint32_t cycle_days(uint16_t year) {
  // Division drops the years inside the cycle: 1995 gives 15 / 4 = 3 cycles, 4383 days, and the
  // caller adds the rest.
  return static_cast<uint16_t>(year - 1980) / 4 * static_cast<uint32_t>(kCycleDays);
}

}  // namespace

void clk_secs_to_julian(uint32_t secs, clk_julian_type& julian) {
  // The sum wraps in the last five days of the range: 0xFFFFFFFF - 431999 becomes 0, which is 1
  // January 1980.
  uint32_t s = secs + kClkEpochShiftSecs;
  uint16_t rem = 0;
  s = div4x2(s, 60, rem);
  julian.second = rem;
  s = div4x2(s, 60, rem);
  julian.minute = rem;
  uint32_t days = div4x2(s, 24, rem);
  julian.hour = rem;

  uint32_t d = days % kCycleDays;
  julian.year = static_cast<uint16_t>(1980 + 4 * (days / kCycleDays));
  // Entry 0 is zero, so the downward search must stop: d = 366 ends at y = 1 with 0 days left, 1
  // January of the second year.
  unsigned y = 3;
  while (kDaysBeforeYear[y] > d) --y;
  d -= kDaysBeforeYear[y];
  julian.year = static_cast<uint16_t>(julian.year + y);

  const uint16_t* months = y == 0 ? kDaysBeforeMonthLeap : kDaysBeforeMonth;
  unsigned i = 11;
  while (months[i] > d) --i;
  julian.day = static_cast<uint16_t>(d - months[i] + 1);
  julian.month = static_cast<uint16_t>(i + 1);
}

uint32_t clk_julian_to_secs(const clk_julian_type& julian) {
  uint32_t days = cycle_days(julian.year);
  // 1980 divides by 4, so the remainder is the year's place in its cycle, 0 being the leap year.
  unsigned y = julian.year % 4;
  unsigned m = month_index(julian.month);
  if (y == 0) {
    days += kDaysBeforeMonthLeap[m];
  } else {
    days += kDaysBeforeYear[y] + kDaysBeforeMonth[m];
  }
  days += julian.day - 1u;
  return day_to_secs(days, julian);
}

uint32_t clk_julian_day_to_secs(const clk_julian_type& julian) {
  uint32_t days = cycle_days(julian.year);
  unsigned y = julian.year % 4;
  if (y != 0) days += kDaysBeforeYear[y];
  days += julian.day - 1u;
  return day_to_secs(days, julian);
}

void clk_fmt(uint32_t secs, char* buf) {
  clk_julian_type j;
  clk_secs_to_julian(secs, j);
  word_to_dec(j.month, buf, 2, ' ');
  buf[2] = '/';
  word_to_dec(j.day, buf + 3, 2, '0');
  buf[5] = '/';
  word_to_dec(static_cast<uint16_t>(j.year % 100), buf + 6, 2, '0');
  buf[8] = ' ';
  word_to_dec(j.hour, buf + 9, 2, '0');
  buf[11] = ':';
  word_to_dec(j.minute, buf + 12, 2, '0');
  buf[14] = ':';
  word_to_dec(j.second, buf + 15, 2, '0');
}

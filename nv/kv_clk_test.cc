/*
 * Checks the clock conversions against fixed cases and against the <chrono> calendar, and the
 * formatter against fixed strings. The day-by-day test runs each date through the splitting
 * function and then through both joining functions, so an error in a table shows up together with
 * the date that caused it.
 */
#include "nv/kv_clk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days{1980y / January / 6};

TEST(Clock, EpochAndLeapDay) {
  struct Case {
    uint32_t secs;
    clk_julian_type want;
  };
  const Case cases[] = {
      {0, {1980, 1, 6, 0, 0, 0}},
      {4665600, {1980, 2, 29, 0, 0, 0}},
      {86399, {1980, 1, 6, 23, 59, 59}},
      {0xFFFFFFFF - 431999, {1980, 1, 1, 0, 0, 0}},  // five days before the epoch, wrapped
  };
  for (const Case& c : cases) {
    clk_julian_type j{};
    clk_secs_to_julian(c.secs, j);
    // Six uint16_t members leave no padding, so comparing the bytes compares the fields.
    EXPECT_EQ(std::memcmp(&j, &c.want, sizeof j), 0)
        << c.secs << " gave " << j.year << "-" << j.month << "-" << j.day << " " << j.hour << ":"
        << j.minute << ":" << j.second;
    EXPECT_EQ(clk_julian_to_secs(c.want), c.secs);
  }
}

// Every day from 1980 to 2099, at a time of day that changes from day to day,
// against the civil calendar of <chrono>, both ways.
TEST(Clock, EveryDayAgainstCivilCalendar) {
  const sys_days first = sys_days{1980y / January / 1};
  const sys_days last = sys_days{2099y / December / 31};
  for (sys_days d = first; d <= last; d += days{1}) {
    const int n = (d - first).count();
    // 7 and 13 share no factor with 60, so minutes and seconds run through all their values as the
    // days go by.
    const uint16_t hour = n % 24, minute = (n * 7) % 60, second = (n * 13) % 60;
    // The first five days give a negative sum here; the cast wraps it modulo 2^32, as the clock
    // does.
    const uint32_t secs =
        static_cast<uint32_t>((d - kEpoch).count() * 86400LL + hour * 3600 + minute * 60 + second);
    const year_month_day ymd{d};
    const uint16_t year = static_cast<uint16_t>(int(ymd.year()));
    const uint16_t month = static_cast<uint16_t>(unsigned(ymd.month()));
    const uint16_t day = static_cast<uint16_t>(unsigned(ymd.day()));

    clk_julian_type j{};
    clk_secs_to_julian(secs, j);
    ASSERT_TRUE(j.year == year && j.month == month && j.day == day && j.hour == hour &&
                j.minute == minute && j.second == second)
        << "secs " << secs << ": want " << year << "-" << month << "-" << day << ", got " << j.year
        << "-" << j.month << "-" << j.day << " " << j.hour << ":" << j.minute << ":" << j.second;

    const clk_julian_type date{year, month, day, hour, minute, second};
    ASSERT_EQ(clk_julian_to_secs(date), secs) << year << "-" << month << "-" << day;

    const uint16_t yday =
        static_cast<uint16_t>((d - sys_days{ymd.year() / January / 1}).count() + 1);
    const clk_julian_type by_yday{year, 7, yday, hour, minute, second};  // month ignored
    ASSERT_EQ(clk_julian_day_to_secs(by_yday), secs) << year << " day " << yday;
  }
}

TEST(Clock, FormatWritesSeventeenCharacters) {
  struct Case {
    uint32_t secs;
    const char* text;
  };
  // 25 December 2000 checks a two-digit month and a year that must print as 00.
  const uint32_t y2k =
      static_cast<uint32_t>((sys_days{2000y / December / 25} - kEpoch).count()) * 86400u;
  const Case cases[] = {
      {0, " 1/06/80 00:00:00"},
      {4665600 + 3600 * 13 + 60 * 5 + 9, " 2/29/80 13:05:09"},
      {y2k + 86399, "12/25/00 23:59:59"},
  };
  for (const Case& c : cases) {
    char buf[20];
    // The filler makes a write past the 17 characters visible; no terminator is written, hence the
    // explicit length below.
    std::memset(buf, '#', sizeof buf);
    clk_fmt(c.secs, buf);
    EXPECT_EQ(std::string(buf, 17), c.text);
    EXPECT_EQ(buf[17], '#') << "byte after the seconds written";
  }
}

}  // namespace

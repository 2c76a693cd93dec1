/*
 * Exercises the date-time parser on accepted and rejected strings and checks the day and second
 * conversions at known points around the epoch.
 */
#include "calendar/date_time.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, StrictFormsAndCalendar) {
  // Several spaces between date and time are accepted.
  const auto t = calendar::parse_date_time("2024-02-29   05:06:07");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 2024);
  EXPECT_EQ(t->month, 2u);
  EXPECT_EQ(t->day, 29u);
  EXPECT_EQ(t->hour, 5u);
  EXPECT_EQ(t->minute, 6u);
  EXPECT_EQ(t->second, 7u);
  // Single-digit fields, a six-digit year and year 0 all parse.
  for (const char* ok : {"2024-01-02", "2024-1-2 3:04", "999999-12-31 23:59:59", "0-01-01"})
    EXPECT_TRUE(calendar::parse_date_time(ok)) << ok;
  for (const char* bad : {"", "2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                          "2024-01-02 24:00", "2024-01-02 10:60", "2024-01-02 10:00:60",
                          "2024-01-02T10:00", "2024-01-02 ", " 2024-01-02", "2024-01-02 10",
                          "1234567-01-01", "2024-001-01", "-1-01-01", "2024-01-02 10:00:00Z"})
    EXPECT_FALSE(calendar::parse_date_time(bad)) << bad;

  EXPECT_EQ(calendar::days_from_civil(1970, 1, 1), 0);
  // 2000-03-01 is 11017 days after the epoch, just after a leap day in a year divisible by 400.
  EXPECT_EQ(calendar::days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(calendar::days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(calendar::seconds_as_utc(*calendar::parse_date_time("2023-11-14 22:13:20")),
            1700000000);
}

}  // namespace

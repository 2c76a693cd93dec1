// The strict wall-time form "YYYY-MM-DD[ HH:MM[:SS]]" in the proleptic
// Gregorian calendar, and days counted from the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace calendar {

struct DateTime {
  std::int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A date, then optionally one or more spaces, hours and minutes, then
// optionally seconds: 1 to 6 ASCII digits of year, 1 or 2 of every other
// field, nothing before or after. A day or time that does not exist (February
// 30, 24:00, a leap second) gives none.
std::optional<DateTime> parse_date_time(std::string_view s);

// Days from 1970-01-01 to a proleptic Gregorian date, negative before it.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Seconds from the epoch to the wall time read as UTC.
std::int64_t seconds_as_utc(const DateTime& t);

}  // namespace calendar

/*
 * Parses strict "YYYY-MM-DD[ HH:MM[:SS]]" text and converts dates to days and seconds from
 * 1970-01-01. The parser eats the view from the front with digits and literal, each of which
 * consumes only on success, fills a DateTime, and only after the whole string is consumed checks
 * that month, day and time exist. days_from_civil counts days by 400-year eras beginning in March,
 * and seconds_as_utc adds the time of day to its result.
 */
#include "calendar/date_time.hpp"

namespace calendar {
namespace {

// Reads 1 to `max` ASCII digits.
bool digits(std::string_view& s, std::size_t max, std::int64_t& out) {
  std::size_t n = 0;
  out = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
  if (n == 0) return false;
  s.remove_prefix(n);
  return true;
}

bool literal(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; the parser tests the month range before calling, relying on short-circuit
  // evaluation.
  return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

}  // namespace

std::optional<DateTime> parse_date_time(std::string_view s) {
  DateTime t;
  std::int64_t v;
  if (!digits(s, 6, t.year) || !literal(s, '-')) return std::nullopt;
  if (!digits(s, 2, v) || !literal(s, '-')) return std::nullopt;
  t.month = static_cast<unsigned>(v);
  if (!digits(s, 2, v)) return std::nullopt;
  t.day = static_cast<unsigned>(v);
  if (!s.empty()) {
    if (!literal(s, ' ')) return std::nullopt;
    // After the one required space any further spaces are skipped.
    while (literal(s, ' ')) {}
    if (!digits(s, 2, v) || !literal(s, ':')) return std::nullopt;
    t.hour = static_cast<unsigned>(v);
    if (!digits(s, 2, v)) return std::nullopt;
    t.minute = static_cast<unsigned>(v);
    if (literal(s, ':')) {
      if (!digits(s, 2, v)) return std::nullopt;
      t.second = static_cast<unsigned>(v);
    }
    // Anything left after the time, such as a trailing "Z", rejects the whole string.
    if (!s.empty()) return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month))
    return std::nullopt;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at the end of the year.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days; subtracting 399 first rounds negative years
  // down, so yoe below stays in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 in this scheme: for that date y becomes 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 = 719468, giving 0.
  return era * 146097 + doe - 719468;
}

std::int64_t seconds_as_utc(const DateTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace calendar

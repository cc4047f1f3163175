#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvia {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

TimePoint now();

// "2026-03-20T08:30:00.000Z" (always UTC, millisecond precision).
std::string format_iso8601(TimePoint t);

// Accepts "YYYY-MM-DDTHH:MM[:SS[.fff...]]" followed by 'Z' or a ±HH:MM / ±HHMM offset.
// A time without a zone is rejected: the caller must say which instant it means. So is one whose
// UTC time falls outside the years 0000-9999, which format_iso8601 could not write back.
std::optional<TimePoint> parse_iso8601(std::string_view text);

// A calendar day as days since 1970-01-01 (may be negative).
using DayNumber = int64_t;

DayNumber days_from_civil(int64_t y, unsigned m, unsigned d);
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(DayNumber z);

// Day key: exactly "YYYY-MM-DD", a real date.
std::optional<DayNumber> parse_day_key(std::string_view key);
std::string format_day_key(DayNumber day);

// The UTC calendar day that contains t.
DayNumber utc_day(TimePoint t);
// 0 = Sunday ... 6 = Saturday.
int weekday(DayNumber day);

}  // namespace quorvia

// iCalendar (RFC 5545) text for a user's open tasks, so that any calendar app can show them.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace quorvia::server {

// A TEXT value: backslash, semicolon, comma and line breaks escaped; other control characters,
// which the format does not allow, dropped.
std::string ical_escape(std::string_view text);
// One content line ended by CRLF, folded so that no line is longer than 75 octets; a fold never
// splits a UTF-8 character.
std::string ical_line(std::string_view line);
struct RepeatRule;
// A routine's rule as an RRULE value (RFC 5545), or none when calendars cannot repeat it so:
// after-done rules and Jalaali months.
std::optional<std::string> ical_rrule(const RepeatRule& rule);
// A calendar with one all-day event per task (a routine's open copy is its routine: a series
// with an RRULE, or its next copy alone when the rule has no RRULE form; callers pass the tasks
// it should show), each with a UID that stays the same across exports so that a re-import
// updates instead of duplicating.
std::string tasks_calendar(const std::vector<Task>& tasks, TimePoint now);

// How a subscribed feed differs from the file export: each event's UID is the task's own uid and
// its DTSTAMP the task's creation, so the same board gives the same text (its ETag); done tasks
// are in it, marked done; and titles may be hidden behind "Task" / "Important task", with the
// note, category and reminder left out.
struct FeedStyle {
  bool show_titles = true;
};
// now: a routine's missed copy shows on today.
std::string feed_calendar(const std::vector<Task>& tasks, const FeedStyle& style, TimePoint now);

}  // namespace quorvia::server

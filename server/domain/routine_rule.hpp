// Repeat rules of routines: reading and checking them, and which days they fall on. Pure: no
// store, no clock. The board holds a copy of next_due; both are tested on
// domain/routine_cases.json.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/time.hpp"
#include "domain/error.hpp"

namespace quorvia::server {

// The kinds as the API names them, in the order of RepeatRule::Kind. The board and the API
// description list them too; a test compares the description's list with this one.
inline constexpr const char* kRepeatKinds[] = {"DAYS", "WEEKS", "MONTH_DAY", "MONTH_WEEKDAY",
                                               "AFTER_DONE"};

struct RepeatRule {
  enum class Kind { days, weeks, month_day, month_weekday, after_done };
  Kind kind = Kind::days;
  int every = 1;              // days, weeks or months; after_done: days after finishing
  std::vector<int> weekdays;  // weeks: sorted, distinct, 0 = Sunday
  int week_start = 0;         // weeks
  int day = 1;                // month_day: 1..31, -1 = the last day
  int nth = 1;                // month_weekday: 1..4, -1 = the last
  int weekday = 0;            // month_weekday
  bool jalali = false;        // month kinds: months count in the Jalaali calendar
  DayNumber anchor = 0;       // the day the routine began; every-N counts from it
  bool operator==(const RepeatRule&) const = default;
};

// What a rule without calendar, week_start or anchor takes: the profile's and the task's.
struct RuleDefaults {
  bool jalali = false;
  int week_start = 0;
  std::optional<DayNumber> anchor;
};
// Reads a rule as the API writes it; fields a kind does not use are ignored. The error names
// the field ("repeat.every: …").
Result<RepeatRule> parse_rule(const nlohmann::json& v, const RuleDefaults& defaults = {});
// The API's form: only the fields the kind uses.
nlohmann::json rule_json(const RepeatRule& rule);
inline std::string rule_text(const RepeatRule& rule) { return rule_json(rule).dump(); }
// A stored rule (written by rule_text); throws on a broken one.
RepeatRule rule_from_text(const std::string& text);

// Whether a copy may fall on day: on or after the anchor and on the rule's days. Every day from
// the anchor on for after_done, whose days follow the finishing.
bool allows(const RepeatRule& rule, DayNumber day);
// The first day after `after` that the rule allows; after_done: after + every. None past the
// last day a day key can name.
std::optional<DayNumber> next_due(const RepeatRule& rule, DayNumber after);
// The days in [first, last] the rule allows (after_done: none; its days come from its copies).
std::vector<DayNumber> due_days(const RepeatRule& rule, DayNumber first, DayNumber last);
// The due days "Done N of the last M" counts, before today: the last 14 for days, those of the
// last 4 weeks for weeks, of the last 6 months for the month kinds; none for after_done.
std::vector<DayNumber> recent_due_days(const RepeatRule& rule, DayNumber today);
inline constexpr int kRecentDueDays = 14;  // days and after_done

// Jalaali calendar (years -61..3177, the range of the leap-year breaks table).
struct JalaaliDate {
  int64_t year;
  int month;
  int day;
};
std::optional<JalaaliDate> to_jalaali(DayNumber day);
std::optional<DayNumber> from_jalaali(int64_t year, int month, int day);
int jalaali_month_length(int64_t year, int month);

}  // namespace quorvia::server

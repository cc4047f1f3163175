/*
 * Turns repeat rules between their API JSON, their stored text and RepeatRule values, and works
 * out which days a rule falls on, in the Gregorian calendar or the Jalaali one. jal_cal is the
 * core of the Jalaali arithmetic: it gives a year's leap flag and the day number of its Farvardin
 * 1, and to_jalaali, from_jalaali and jalaali_month_length build on it. The month kinds go through
 * Ymd, month_index and month_target, so that one code path serves both calendars. allows tests a
 * single day, next_due steps forward from a day, and due_days and recent_due_days chain next_due
 * calls to list the days in a range.
 */
#include "domain/routine_rule.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "domain/week.hpp"

namespace quorvia::server {
namespace {

// Jalaali leap years follow these break years (the Borkowski arithmetic, as the board's
// calendar does it).
constexpr std::array<int64_t, 20> kBreaks = {-61,  9,    38,   199,  426,  686,  756,
                                             818,  1111, 1181, 1210, 1635, 2060, 2097,
                                             2192, 2262, 2324, 2394, 2456, 3178};

// Truncating division and remainder, as the arithmetic was written for.
int64_t tdiv(int64_t a, int64_t b) { return a / b; }
// C++ integer division and remainder already truncate toward zero; tdiv and tmod only give those
// operators names in the leap-year arithmetic.
int64_t tmod(int64_t a, int64_t b) { return a % b; }

// The result of jal_cal for one Jalaali year.
struct JalCal {
  int leap;         // 0: a leap year (Esfand has 30 days)
  DayNumber first;  // Farvardin 1
};

// Gives nullopt for a year outside the break table, and every Jalaali function built on this one
// passes that nullopt on.
std::optional<JalCal> jal_cal(int64_t jy) {
  if (jy < kBreaks.front() || jy >= kBreaks.back()) return std::nullopt;
  int64_t gy = jy + 621;
  int64_t leap_j = -14;
  int64_t jp = kBreaks.front();
  int64_t jump = 0;
  // Adds up leap counts over each whole break interval before jy; jump ends as the length of the
  // interval that holds jy.
  for (size_t i = 1; i < kBreaks.size(); ++i) {
    int64_t jm = kBreaks[i];
    jump = jm - jp;
    if (jy < jm) break;
    leap_j += tdiv(jump, 33) * 8 + tdiv(tmod(jump, 33), 4);
    jp = jm;
  }
  // n is how far jy lies into its interval, and its own leap days are added on top.
  int64_t n = jy - jp;
  leap_j += tdiv(n, 33) * 8 + tdiv(tmod(n, 33) + 3, 4);
  if (tmod(jump, 33) == 4 && jump - n == 4) leap_j += 1;
  int64_t leap_g = tdiv(gy, 4) - tdiv((tdiv(gy, 100) + 1) * 3, 4) - 150;
  int64_t march = 20 + leap_j - leap_g;
  // When jy is within the last five years of its interval, n is re-based before the leap test.
  if (jump - n < 6) n = n - jump + tdiv(jump + 4, 33) * 33;
  int64_t leap = tmod(tmod(n + 1, 33) - 1, 4);
  // Truncating % can give -1 here; it is mapped to 4, which like any nonzero value means "not
  // leap".
  if (leap == -1) leap = 4;
  // Farvardin 1 is the given day of March in Gregorian year gy.
  return JalCal{static_cast<int>(leap), days_from_civil(gy, 3, static_cast<unsigned>(march))};
}

// m must be 1..12, because it indexes kDays directly.
unsigned gregorian_month_length(int64_t y, int m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// A day in the rule's calendar; year 0 months numbered 1..12.
struct Ymd {
  int64_t year;
  int month;
  int day;
};

// Gives nullopt only for a Jalaali day outside the break table.
std::optional<Ymd> to_ymd(DayNumber d, bool jalali) {
  if (!jalali) {
    auto c = civil_from_days(d);
    return Ymd{c.year, static_cast<int>(c.month), static_cast<int>(c.day)};
  }
  auto j = to_jalaali(d);
  if (!j) return std::nullopt;
  return Ymd{j->year, j->month, j->day};
}

// Gives 0 for the last month of a Jalaali year outside the table, and month_target reads that as
// "no such month".
int month_length(int64_t y, int m, bool jalali) {
  return jalali ? jalaali_month_length(y, m) : static_cast<int>(gregorian_month_length(y, m));
}

std::optional<DayNumber> from_ymd(int64_t y, int m, int d, bool jalali) {
  if (jalali) return from_jalaali(y, m, d);
  return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

// Months counted from year 0, so that "every N months" is a remainder.
int64_t month_index(const Ymd& x) { return x.year * 12 + (x.month - 1); }
// Result is in [0, b) even for a negative a: floor_mod(-2, 7) gives 5, where -2 % 7 gives -2.
int64_t floor_mod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// The day a month rule falls on in one month (year, month), if that month has it.
std::optional<int> month_target(const RepeatRule& r, int64_t y, int m) {
  int len = month_length(y, m, r.jalali);
  if (len == 0) return std::nullopt;
  // day -1 gives the month's last day, and a day past the end is clamped: day 31 in a 30-day month
  // gives 30.
  if (r.kind == RepeatRule::Kind::month_day) return r.day == -1 ? len : std::min(r.day, len);
  auto first = from_ymd(y, m, 1, r.jalali);
  if (!first) return std::nullopt;
  // The first day of the month that falls on r.weekday. If the 1st is a Wednesday (3) and the rule
  // wants Monday (1), floor_mod(-2, 7) is 5, so the first match is the 6th.
  int first_match = 1 + static_cast<int>(floor_mod(r.weekday - weekday(*first), 7));
  if (r.nth > 0) return first_match + 7 * (r.nth - 1);  // nth <= 4: always within the month
  // For nth -1 it steps by weeks while still inside the month: from the 6th in a 31-day month it
  // gives 13, 20 and then 27.
  int last = first_match;
  while (last + 7 <= len) last += 7;
  return last;
}

// Counts months from the anchor's month, so with every 3 and a January anchor only January, April,
// July and October pass, in any year. It is false when the anchor has no date in the rule's
// calendar.
bool in_every_month(const RepeatRule& r, const Ymd& x) {
  auto a = to_ymd(r.anchor, r.jalali);
  return a && floor_mod(month_index(x) - month_index(*a), r.every) == 0;
}

// Reads a required integer field. A missing field, a non-integer (a float or a boolean) or a value
// out of [min, max] gives an error naming "repeat.<name>". The range is checked on the 64-bit
// value before the narrowing cast.
Result<int> int_in(const nlohmann::json& v, const char* name, int min, int max) {
  std::string field = std::string("repeat.") + name;
  auto it = v.find(name);
  if (it == v.end()) return invalid(field + " is required.");
  if (!it->is_number_integer() || it->get<int64_t>() < min || it->get<int64_t>() > max)
    return invalid(field + ": a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ".");
  return static_cast<int>(it->get<int64_t>());
}

}  // namespace

std::optional<JalaaliDate> to_jalaali(DayNumber day) {
  // First guess: the Gregorian year minus 621. A day earlier in the Gregorian year than that
  // Jalaali year's Farvardin 1 (January, say) belongs to the Jalaali year before.
  int64_t jy = civil_from_days(day).year - 621;
  auto cal = jal_cal(jy);
  if (cal && day < cal->first) cal = jal_cal(--jy);
  if (!cal) return std::nullopt;
  int64_t k = day - cal->first;
  // The first six months have 31 days each, 186 days together; after them, months 7 to 12 have 30
  // days, and Esfand's 30th is reached only in a leap year.
  if (k < 186) return JalaaliDate{jy, static_cast<int>(1 + k / 31), static_cast<int>(k % 31 + 1)};
  k -= 186;
  return JalaaliDate{jy, static_cast<int>(7 + k / 30), static_cast<int>(k % 30 + 1)};
}

int jalaali_month_length(int64_t year, int month) {
  if (month <= 6) return 31;
  if (month <= 11) return 30;
  auto cal = jal_cal(year);
  // Esfand has 30 days when leap is 0 and 29 days otherwise.
  if (!cal) return 0;
  return cal->leap == 0 ? 30 : 29;
}

std::optional<DayNumber> from_jalaali(int64_t year, int month, int day) {
  auto cal = jal_cal(year);
  if (!cal || month < 1 || month > 12 || day < 1 || day > jalaali_month_length(year, month))
    return std::nullopt;
  // Day offset: (month-1)*31 less one day for each month from the 7th on. Month 8 gives 7*31 - 1 =
  // 216, which is 186 + 30.
  return cal->first + (month - 1) * 31 - (month / 7) * (month - 7) + day - 1;
}

Result<RepeatRule> parse_rule(const nlohmann::json& v, const RuleDefaults& defaults) {
  if (!v.is_object()) return invalid("repeat: an object with a kind.");
  RepeatRule r;
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string())
    return invalid("repeat.kind: DAYS, WEEKS, MONTH_DAY, MONTH_WEEKDAY or AFTER_DONE.");
  // The kind's index in kRepeatKinds is cast to the enum, so the array and RepeatRule::Kind must
  // stay in the same order.
  auto k = std::find(std::begin(kRepeatKinds), std::end(kRepeatKinds), kind->get<std::string>());
  if (k == std::end(kRepeatKinds))
    return invalid("repeat.kind: DAYS, WEEKS, MONTH_DAY, MONTH_WEEKDAY or AFTER_DONE.");
  r.kind = static_cast<RepeatRule::Kind>(k - std::begin(kRepeatKinds));
  // every is required for every kind, after_done included.
  auto every = int_in(v, "every", 1, 99);
  if (!every) return every.error();
  r.every = *every;

  auto anchor = v.find("anchor");
  if (anchor != v.end() && !anchor->is_null()) {
    auto day = anchor->is_string() ? parse_day_key(anchor->get<std::string>()) : std::nullopt;
    // An explicit anchor wins over the default. A string that does not parse, a non-string, or a
    // day past kLastDay is refused, and null counts as absent.
    if (!day || *day > kLastDay) return invalid("repeat.anchor: a day as YYYY-MM-DD.");
    r.anchor = *day;
  } else if (defaults.anchor) {
    r.anchor = *defaults.anchor;
  } else {
    return invalid("repeat.anchor is required.");
  }

  using Kind = RepeatRule::Kind;
  if (r.kind == Kind::weeks) {
    auto days = v.find("weekdays");
    if (days == v.end() || !days->is_array() || days->empty() || days->size() > 7)
      return invalid("repeat.weekdays: one or more weekdays, 0 (Sunday) to 6.");
    for (const auto& d : *days) {
      if (!d.is_number_integer() || d.get<int64_t>() < 0 || d.get<int64_t>() > 6)
        return invalid("repeat.weekdays: one or more weekdays, 0 (Sunday) to 6.");
      r.weekdays.push_back(static_cast<int>(d.get<int64_t>()));
    }
    // The list is sorted first so that adjacent_find can catch duplicates and allows can use
    // binary_search on it.
    std::sort(r.weekdays.begin(), r.weekdays.end());
    if (std::adjacent_find(r.weekdays.begin(), r.weekdays.end()) != r.weekdays.end())
      return invalid("repeat.weekdays: each weekday once.");
    r.week_start = defaults.week_start;
    if (v.contains("week_start")) {
      auto ws = int_in(v, "week_start", 0, 6);
      if (!ws) return ws.error();
      r.week_start = *ws;
    }
  }
  if (r.kind == Kind::month_day || r.kind == Kind::month_weekday) {
    r.jalali = defaults.jalali;
    auto cal = v.find("calendar");
    if (cal != v.end()) {
      if (*cal != "gregorian" && *cal != "jalali")
        return invalid("repeat.calendar: gregorian or jalali.");
      r.jalali = *cal == "jalali";
    }
    // A Jalaali rule needs its anchor inside the table, or in_every_month could never match.
    if (r.jalali && !to_jalaali(r.anchor))
      return invalid("repeat.anchor: outside the Jalaali years this board counts.");
  }
  if (r.kind == Kind::month_day) {
    auto it = v.find("day");
    // -1 is checked on its own, because int_in's range 1..31 would reject it.
    if (it != v.end() && *it == -1) {
      r.day = -1;
    } else {
      auto day = int_in(v, "day", 1, 31);
      if (!day) return invalid("repeat.day: a day of the month from 1 to 31, or -1 (the last).");
      r.day = *day;
    }
  }
  if (r.kind == Kind::month_weekday) {
    auto it = v.find("nth");
    if (it != v.end() && *it == -1) {
      r.nth = -1;
    } else {
      auto nth = int_in(v, "nth", 1, 4);
      if (!nth) return invalid("repeat.nth: 1 to 4, or -1 (the last).");
      r.nth = *nth;
    }
    auto wd = int_in(v, "weekday", 0, 6);
    if (!wd) return wd.error();
    r.weekday = *wd;
  }
  return r;
}

// Writes the calendar and week_start even when they came from defaults, so the stored text can be
// read back without any defaults.
nlohmann::json rule_json(const RepeatRule& r) {
  using Kind = RepeatRule::Kind;
  nlohmann::json j = {{"kind", kRepeatKinds[static_cast<int>(r.kind)]}, {"every", r.every}};
  if (r.kind == Kind::weeks) {
    j["weekdays"] = r.weekdays;
    j["week_start"] = r.week_start;
  }
  if (r.kind == Kind::month_day) j["day"] = r.day;
  if (r.kind == Kind::month_weekday) {
    j["nth"] = r.nth;
    j["weekday"] = r.weekday;
  }
  if (r.kind == Kind::month_day || r.kind == Kind::month_weekday)
    j["calendar"] = r.jalali ? "jalali" : "gregorian";
  j["anchor"] = format_day_key(r.anchor);
  return j;
}

RepeatRule rule_from_text(const std::string& text) {
  // Parses with empty defaults. This works for text written by rule_text, which always carries the
  // anchor and the kind's calendar or week_start. JSON that does not parse throws from
  // nlohmann::json::parse.
  auto r = parse_rule(nlohmann::json::parse(text));
  if (!r) throw std::runtime_error("stored repeat rule: " + r.error().message);
  return *r;
}

bool allows(const RepeatRule& r, DayNumber day) {
  using Kind = RepeatRule::Kind;
  if (day < r.anchor || day > kLastDay) return false;
  switch (r.kind) {
    case Kind::after_done:
      return true;
    case Kind::days:
      // day >= anchor here, so the remainder is never negative.
      return (day - r.anchor) % r.every == 0;
    case Kind::weeks: {
      // The weekday has to be in the sorted list, and then the day's week is counted from the
      // anchor's week. With every 2, the anchor's week and the week 14 days later pass, and the
      // week 7 days later does not.
      if (!std::binary_search(r.weekdays.begin(), r.weekdays.end(), weekday(day))) return false;
      DayNumber weeks = (week_start_containing(day, r.week_start) -
                         week_start_containing(r.anchor, r.week_start)) /
                        7;
      return weeks % r.every == 0;
    }
    case Kind::month_day:
    case Kind::month_weekday: {
      // The month must be on the every-N cycle, and the day must be that month's target.
      auto x = to_ymd(day, r.jalali);
      if (!x || !in_every_month(r, *x)) return false;
      auto target = month_target(r, x->year, x->month);
      return target && *target == x->day;
    }
  }
  return false;
}

std::optional<DayNumber> next_due(const RepeatRule& r, DayNumber after) {
  using Kind = RepeatRule::Kind;
  std::optional<DayNumber> next;
  switch (r.kind) {
    case Kind::after_done:
      // after_done ignores the anchor and the calendar: finishing on day 100 with every 7 gives
      // 107.
      next = after + r.every;
      break;
    case Kind::days:
      if (after < r.anchor) {
        next = r.anchor;
      } else {
        // Rounds up to the next multiple of every from the anchor. With anchor 10 and every 3,
        // after 14 gives 14 + (3 - 1) = 16, and after 13 gives 13 + 3 = 16.
        next = after + (r.every - (after - r.anchor) % r.every);
      }
      break;
    case Kind::weeks:
      // Within every * 7 days of any day lies an allowed one.
      for (DayNumber start = std::max(after + 1, r.anchor), d = start;
           d < start + 7 * (r.every + 1); ++d) {
        // Scans day by day with allows; if no day in the window passes, next stays empty.
        if (allows(r, d)) {
          next = d;
          break;
        }
      }
      break;
    case Kind::month_day:
    case Kind::month_weekday: {
      // Starts in the month of the first day that could count and walks up to every + 2 months,
      // month by month.
      auto from = to_ymd(std::max(after + 1, r.anchor), r.jalali);
      if (!from) return std::nullopt;
      int64_t y = from->year;
      int m = from->month;
      // every <= 99 months: the next month it falls in is within that many.
      for (int step = 0; step <= r.every + 1 && !next; ++step) {
        Ymd month{y, m, 1};
        if (in_every_month(r, month)) {
          auto target = month_target(r, y, m);
          if (!target) return std::nullopt;
          auto d = from_ymd(y, m, *target, r.jalali);
          if (!d) return std::nullopt;
          // Skips a target that is not after `after` or is before the anchor, such as a day
          // already past in the starting month.
          if (*d > after && *d >= r.anchor) next = *d;
        }
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
      break;
    }
  }
  // Days past kLastDay cannot be written as a day key, so they count as no day.
  if (!next || *next > kLastDay) return std::nullopt;
  return next;
}

std::vector<DayNumber> due_days(const RepeatRule& r, DayNumber first, DayNumber last) {
  std::vector<DayNumber> out;
  if (r.kind == RepeatRule::Kind::after_done) return out;
  // Chains next_due from first - 1, so a due day on `first` itself is included; it stops at the
  // first day past last or at no day.
  for (auto d = next_due(r, first - 1); d && *d <= last; d = next_due(r, *d)) out.push_back(*d);
  return out;
}

std::vector<DayNumber> recent_due_days(const RepeatRule& r, DayNumber today) {
  using Kind = RepeatRule::Kind;
  switch (r.kind) {
    case Kind::after_done:
      return {};
    case Kind::days: {
      // Looks back 14 * every days, which can hold at most 14 due days of a days rule; with every
      // 2 that is 28 days. The trim keeps the latest 14.
      auto all = due_days(r, today - kRecentDueDays * static_cast<DayNumber>(r.every), today - 1);
      if (all.size() > kRecentDueDays) all.erase(all.begin(), all.end() - kRecentDueDays);
      return all;
    }
    case Kind::weeks:
      return due_days(r, today - 28, today - 1);
    case Kind::month_day:
    case Kind::month_weekday: {
      auto t = to_ymd(today, r.jalali);
      if (!t) return {};
      // Six months back, in the rule's calendar, on the same day of the month clamped to that
      // month's length: from August 31, Gregorian, it starts on the last day of February.
      int64_t index = month_index(*t) - 6;
      int64_t y = index / 12;
      int m = static_cast<int>(index % 12) + 1;
      auto first = from_ymd(y, m, std::min(t->day, month_length(y, m, r.jalali)), r.jalali);
      if (!first) return {};
      return due_days(r, *first, today - 1);
    }
  }
  return {};
}

}  // namespace quorvia::server

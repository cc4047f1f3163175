/*
 * Tests the repeat-rule domain code. It covers parsing rules from JSON and writing them back, the
 * next due day after a given day, which days a rule allows, the Jalaali calendar conversions, and
 * the window of recent due days. Two tests read JSON files from the source tree, the shared cases
 * table and the API description, so the server's code is checked against the same data the board
 * is checked against. Each rule is built with parse_rule first and then passed to next_due, allows
 * or recent_due_days. A refused rule is recognised by the field path its error message starts
 * with.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "domain/routine_rule.hpp"

namespace quorvia::server {
namespace {

// Dereferences the optional from parse_day_key without checking it, so it is only for keys the
// tests know are valid dates.
DayNumber day(const char* key) { return *parse_day_key(key); }

// The path is built from a macro defined outside this file. A missing or unreadable file leaves
// the stream empty, so parse throws and the test fails rather than passing on no cases.
nlohmann::json read_cases() {
  std::ifstream in(std::string(QUORVIA_SOURCE_DIR) + "/server/domain/routine_cases.json");
  return nlohmann::json::parse(in);
}

// The table the board's copy of next_due is tested on too.
TEST(RoutineRule, SharedCasesTable) {
  auto cases = read_cases();
  // Requiring more than forty entries stops an empty or cut-short table from passing with no
  // checks at all.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    // SCOPED_TRACE attaches the whole case to any failure inside this iteration, so a failing row
    // can be found in the table.
    SCOPED_TRACE(c.dump());
    auto rule = parse_rule(c["rule"]);
    ASSERT_TRUE(rule) << rule.error().message;
    // The table writes rules as the service answers them.
    EXPECT_EQ(rule_json(*rule), c["rule"]);
    // The table's day keys must be valid; an invalid one would dereference an empty optional in
    // day().
    DayNumber after = day(c["after"].get<std::string>().c_str());
    DayNumber next = day(c["next"].get<std::string>().c_str());
    EXPECT_EQ(next_due(*rule, after), next);
    // after_done rules are checked only on next_due here; allows is never asked of them.
    if (rule->kind == RepeatRule::Kind::after_done) continue;
    EXPECT_TRUE(allows(*rule, next));
    // Every day strictly between after and next must be refused. This proves next_due returns the
    // earliest allowed day, not just some allowed day. For after = 100 and next = 103, days 101
    // and 102 are checked.
    for (DayNumber d = after + 1; d < next; ++d) EXPECT_FALSE(allows(*rule, d)) << d;
  }
}

// Known Nowruz days and Esfand lengths, and a round trip over many years of days.
// The API description lists the kinds the service reads, and the board compares its own list
// with the description's.
TEST(RoutineRule, DescriptionListsTheKinds) {
  std::ifstream in(std::string(QUORVIA_SOURCE_DIR) + "/server/api/openapi.json");
  auto doc = nlohmann::json::parse(in);
  // The array is copied into a vector so it can be turned into a JSON array. JSON arrays compare
  // in order, so the description must list the kinds in the same order as kRepeatKinds.
  std::vector<std::string> kinds(std::begin(kRepeatKinds), std::end(kRepeatKinds));
  EXPECT_EQ(doc["components"]["schemas"]["RepeatRule"]["properties"]["kind"]["enum"],
            nlohmann::json(kinds));
}

TEST(RoutineRule, JalaaliCalendar) {
  EXPECT_EQ(from_jalaali(1403, 1, 1), day("2024-03-20"));
  EXPECT_EQ(from_jalaali(1404, 1, 1), day("2025-03-21"));
  // 1403 has a thirtieth day of Esfand, which is the day before 1404's new year. 1404 has none, so
  // its 12/30 is refused with nullopt.
  EXPECT_EQ(from_jalaali(1403, 12, 30), day("2025-03-20"));
  EXPECT_EQ(from_jalaali(1404, 12, 30), std::nullopt);
  // The seventh month has thirty days, so day 31 is refused.
  EXPECT_EQ(from_jalaali(1404, 7, 31), std::nullopt);
  EXPECT_EQ(jalaali_month_length(1399, 12), 30);
  EXPECT_EQ(jalaali_month_length(1407, 12), 29);
  EXPECT_EQ(jalaali_month_length(1408, 12), 30);
  auto j = to_jalaali(day("2024-09-22"));
  ASSERT_TRUE(j);
  EXPECT_EQ(j->year, 1403);
  EXPECT_EQ(j->month, 7);
  EXPECT_EQ(j->day, 1);
  // The round trip covers seventy years, roughly 25,500 days. ASSERT stops at the first mismatch
  // and prints its day key.
  for (DayNumber d = day("1990-01-01"); d < day("2060-01-01"); ++d) {
    auto x = to_jalaali(d);
    ASSERT_TRUE(x);
    ASSERT_EQ(from_jalaali(x->year, x->month, x->day), d) << format_day_key(d);
  }
}

// Each bad rule must be refused as invalid, and the message must begin with the JSON path of the
// field at fault.
TEST(RoutineRule, RefusesBadRulesWithTheField) {
  struct Case {
    const char* json;
    const char* field;
  };
  const Case cases[] = {
      {R"({"kind":"HOURLY","every":1,"anchor":"2026-01-01"})", "repeat.kind"},
      {R"({"kind":"DAYS","every":0,"anchor":"2026-01-01"})", "repeat.every"},
      {R"({"kind":"DAYS","every":100,"anchor":"2026-01-01"})", "repeat.every"},
      {R"({"kind":"DAYS","every":1.5,"anchor":"2026-01-01"})", "repeat.every"},
      {R"({"kind":"DAYS","every":1,"anchor":"2026-02-30"})", "repeat.anchor"},
      {R"({"kind":"DAYS","every":1})", "repeat.anchor"},
      {R"({"kind":"WEEKS","every":1,"weekdays":[],"anchor":"2026-01-01"})", "repeat.weekdays"},
      {R"({"kind":"WEEKS","every":1,"weekdays":[7],"anchor":"2026-01-01"})", "repeat.weekdays"},
      {R"({"kind":"WEEKS","every":1,"weekdays":[1,1],"anchor":"2026-01-01"})", "repeat.weekdays"},
      {R"({"kind":"WEEKS","every":1,"weekdays":[1],"week_start":7,"anchor":"2026-01-01"})",
       "repeat.week_start"},
      {R"({"kind":"MONTH_DAY","every":1,"day":0,"anchor":"2026-01-01"})", "repeat.day"},
      {R"({"kind":"MONTH_DAY","every":1,"day":32,"anchor":"2026-01-01"})", "repeat.day"},
      {R"({"kind":"MONTH_DAY","every":1,"day":5,"calendar":"mayan","anchor":"2026-01-01"})",
       "repeat.calendar"},
      {R"({"kind":"MONTH_WEEKDAY","every":1,"nth":5,"weekday":1,"anchor":"2026-01-01"})",
       "repeat.nth"},
      {R"({"kind":"MONTH_WEEKDAY","every":1,"nth":-2,"weekday":1,"anchor":"2026-01-01"})",
       "repeat.nth"},
      {R"({"kind":"MONTH_WEEKDAY","every":1,"nth":1,"anchor":"2026-01-01"})", "repeat.weekday"},
      {R"([1])", "repeat"},
  };
  for (const auto& c : cases) {
    auto r = parse_rule(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind, ErrorKind::invalid);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test on the
    // message.
    EXPECT_EQ(r.error().message.rfind(c.field, 0), 0u) << c.json << ": " << r.error().message;
  }
  // Fields a kind does not use are left out of the answer; the profile fills what is missing.
  auto r = parse_rule(nlohmann::json::parse(R"({"kind":"WEEKS","every":2,"weekdays":[5,1],
      "day":9,"calendar":"jalali"})"),
                      {.jalali = true, .week_start = 6, .anchor = day("2026-12-16")});
  ASSERT_TRUE(r) << r.error().message;
  // WEEKS keeps its weekdays sorted, from [5,1] to [1,5]. It drops day and calendar, which it does
  // not use. It takes week_start 6 and the anchor from the profile defaults, because the JSON gave
  // neither.
  EXPECT_EQ(rule_json(*r), nlohmann::json::parse(R"({"kind":"WEEKS","every":2,"weekdays":[1,5],
      "week_start":6,"anchor":"2026-12-16"})"));
  // Writing the rule as text and reading it back must give an equal rule.
  EXPECT_EQ(rule_from_text(rule_text(*r)), *r);
}

TEST(RoutineRule, RecentDueDaysWindowFitsTheRule) {
  DayNumber today = day("2026-12-17");
  auto daily =
      *parse_rule(nlohmann::json::parse(R"({"kind":"DAYS","every":1,"anchor":"2026-01-01"})"));
  auto days = recent_due_days(daily, today);
  // The daily window is the fourteen days before today, today excluded: from 12-03 through 12-16.
  ASSERT_EQ(days.size(), 14u);
  EXPECT_EQ(days.front(), day("2026-12-03"));
  EXPECT_EQ(days.back(), day("2026-12-16"));
  // Only days on or after the anchor count.
  daily.anchor = day("2026-12-14");
  // With the anchor on 12-14, only 12-14, 12-15 and 12-16 remain, which makes three days.
  EXPECT_EQ(recent_due_days(daily, today).size(), 3u);
  auto mondays = *parse_rule(nlohmann::json::parse(
      R"({"kind":"WEEKS","every":1,"weekdays":[1],"week_start":1,"anchor":"2026-01-01"})"));
  // The weekly rule lists four Mondays, from 11-23 to 12-14, so its window reaches further back
  // than the daily rule's fourteen days.
  EXPECT_EQ(recent_due_days(mondays, today),
            (std::vector<DayNumber>{day("2026-11-23"), day("2026-11-30"), day("2026-12-07"),
                                    day("2026-12-14")}));
  auto monthly = *parse_rule(nlohmann::json::parse(
      R"({"kind":"MONTH_DAY","every":1,"day":17,"calendar":"gregorian","anchor":"2026-01-01"})"));
  // The 17th six months back is the window's first day; today is not counted yet.
  auto months = recent_due_days(monthly, today);
  // Today, 12-17, is itself a 17th, but it is not counted, which leaves six months from 06-17 to
  // 11-17.
  ASSERT_EQ(months.size(), 6u);
  EXPECT_EQ(months.front(), day("2026-06-17"));
  EXPECT_EQ(months.back(), day("2026-11-17"));
  auto after_done = *parse_rule(
      nlohmann::json::parse(R"({"kind":"AFTER_DONE","every":3,"anchor":"2026-01-01"})"));
  // AFTER_DONE has no due days fixed by the calendar, so its list is empty.
  EXPECT_TRUE(recent_due_days(after_done, today).empty());
}

}  // namespace
}  // namespace quorvia::server

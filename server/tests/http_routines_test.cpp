// Routines over HTTP against a real service: one open copy, the next copy in the transaction
// that finishes or skips, missed copies on today, "Done N of the last M".
#include <gtest/gtest.h>

#include <algorithm>

#include "common/uuid.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

const json kDaily = {{"kind", "DAYS"}, {"every", 1}};

struct Board {
  TestServer s;
  std::string token = s.new_user("ada@example.com");
  std::string bob = s.new_user("bob@example.com");

  HttpResult call(const std::string& method, const std::string& path, const json& body = nullptr,
                  const std::string& who = "") {
    return s.call(method, "/api" + path, who.empty() ? token : who, body);
  }
  json routine(const std::string& title, const std::string& day, json rule,
               const std::string& who = "") {
    auto r = call("POST", "/tasks", {{"title", title}, {"day", day}, {"repeat", rule}}, who);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json;
  }
  static std::string path(const json& task, const std::string& rest = "") {
    return "/tasks/" + std::to_string(task["id"].get<int64_t>()) + rest;
  }
  // Every task of the routine on the board's days around today, open or done.
  std::vector<json> copies(const json& routine_id, const std::string& start) {
    std::vector<json> out;
    auto week = call("GET", "/tasks/week?start=" + start).json;
    for (const auto& d : week["days"])
      for (const char* part : {"important", "regular"})
        for (const auto& t : d[part])
          if (t["routine_id"] == routine_id) out.push_back(t);
    return out;
  }
  // A task by id or uid from the week that starts on `start`, or null.
  json find(const json& ref, const std::string& start) {
    auto week = call("GET", "/tasks/week?start=" + start).json;
    for (const auto& d : week["days"])
      for (const char* part : {"important", "regular"})
        for (const auto& t : d[part])
          if (t["id"] == ref || t["uid"] == ref) return t;
    return nullptr;
  }
  int open_copies(const json& routine_id, const std::string& start) {
    int n = 0;
    for (const auto& t : copies(routine_id, start)) n += t["status"] != "DONE";
    return n;
  }
};

TEST(HttpRoutines, CompleteMakesTheNextCopyOnceWithWhatTheRoutineCarries) {
  Board b;  // today: Monday 2026-12-14
  json first = b.routine("Water the plants", "2026-12-14", kDaily);
  ASSERT_TRUE(first["routine_id"].is_number_integer());
  EXPECT_EQ(first["repeat"], json::parse(R"({"kind":"DAYS","every":1,"anchor":"2026-12-14"})"));
  ASSERT_EQ(b.call("PATCH", Board::path(first), {{"cue", "after coffee"}}).status, 200);
  ASSERT_EQ(b.call("PATCH", Board::path(first), {{"is_important", true}}).status, 200);
  ASSERT_EQ(b.call("PATCH", Board::path(first), {{"estimate_min", 10}}).status, 200);
  auto step = b.call("POST", Board::path(first, "/steps"), {{"title", "fill the can"}});
  ASSERT_EQ(step.status, 201) << step.body;
  ASSERT_EQ(b.call("PATCH",
                   Board::path(first, "/steps/") + std::to_string(step.json["id"].get<int64_t>()),
                   {{"done", true}})
                .status,
            200);
  ASSERT_EQ(b.call("POST", Board::path(first, "/reminder"), {{"remind_at", "2026-12-14T08:30:00Z"}})
                .status,
            200);

  const std::string next_uid = random_uuid();
  auto done = b.call("POST", Board::path(first, "/complete"), {{"next_uid", next_uid}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json["status"], "DONE");
  EXPECT_EQ(done.json["id"], first["id"]);
  json next = b.find(next_uid, "2026-12-14");
  ASSERT_TRUE(next.is_object());
  EXPECT_EQ(next["day"], "2026-12-15");
  EXPECT_EQ(next["status"], "TODO");
  EXPECT_EQ(next["routine_id"], first["routine_id"]);
  EXPECT_EQ(next["repeat"], first["repeat"]);
  EXPECT_EQ(next["cue"], "after coffee");
  EXPECT_EQ(next["estimate_min"], 10);
  EXPECT_EQ(next["is_important"], true);
  ASSERT_EQ(next["steps"].size(), 1u);
  EXPECT_EQ(next["steps"][0]["title"], "fill the can");
  EXPECT_EQ(next["steps"][0]["done"], false);
  EXPECT_EQ(next["reminder"]["remind_at"], "2026-12-15T08:30:00.000Z");

  // The same complete again (a device replaying it) changes nothing.
  auto again = b.call("POST", Board::path(first, "/complete"), {{"next_uid", next_uid}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(b.open_copies(first["routine_id"], "2026-12-14"), 1);
  EXPECT_EQ(b.copies(first["routine_id"], "2026-12-14").size(), 2u);

  // A renamed copy names the copies after it.
  ASSERT_EQ(b.call("PATCH", "/tasks/" + next_uid, {{"title", "Water the herbs"}}).status, 200);
  auto third = b.call("POST", "/tasks/" + next_uid + "/complete", {{"next_day", "2026-12-18"}});
  ASSERT_EQ(third.status, 200) << third.body;
  auto all = b.copies(first["routine_id"], "2026-12-14");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.back()["day"], "2026-12-18");
  EXPECT_EQ(all.back()["title"], "Water the herbs");

  // Reopening a finished copy removes the open one its finishing made: still one open copy.
  auto reopened = b.call("POST", "/tasks/" + next_uid + "/uncomplete");
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(reopened.json["status"], "TODO");
  EXPECT_EQ(b.open_copies(first["routine_id"], "2026-12-14"), 1);
  EXPECT_EQ(b.copies(first["routine_id"], "2026-12-14").size(), 2u);
}

TEST(HttpRoutines, SkipStopAndTheRulesOfEachRequest) {
  Board b;
  // Every Monday and Thursday, weeks starting on Monday.
  json rule = {{"kind", "WEEKS"}, {"every", 1}, {"weekdays", {1, 4}}, {"week_start", 1}};
  json first = b.routine("Gym", "2026-12-14", rule);
  EXPECT_EQ(first["repeat"]["weekdays"], json({1, 4}));

  // A next day the rule does not allow, or one already past, is refused and nothing changes.
  for (const char* day : {"2026-12-16", "2026-12-10"}) {
    auto r = b.call("POST", Board::path(first, "/complete"), {{"next_day", day}});
    EXPECT_EQ(r.status, 400) << day << r.body;
  }
  EXPECT_EQ(b.find(first["id"], "2026-12-14")["status"], "TODO");

  auto skipped = b.call("POST", Board::path(first, "/skip"));
  ASSERT_EQ(skipped.status, 200) << skipped.body;
  EXPECT_EQ(skipped.json["day"], "2026-12-17");
  EXPECT_NE(skipped.json["id"], first["id"]);  // a task of its own, never the skipped one's id
  EXPECT_TRUE(b.find(first["id"], "2026-12-14").is_null());  // the skipped copy left the board
  EXPECT_EQ(b.open_copies(first["routine_id"], "2026-12-14"), 1);

  // Skip is for a routine's open copy only; another person's copy is not found.
  json plain = b.call("POST", "/tasks", {{"title", "plain"}, {"day", "2026-12-14"}}).json;
  EXPECT_EQ(b.call("POST", Board::path(plain, "/skip")).status, 404);
  EXPECT_EQ(b.call("GET", Board::path(plain, "/routine")).status, 404);
  EXPECT_EQ(b.call("POST", Board::path(skipped.json, "/skip"), nullptr, b.bob).status, 404);
  EXPECT_EQ(b.call("GET", Board::path(skipped.json, "/routine"), nullptr, b.bob).status, 404);
  EXPECT_EQ(b.call("PUT", Board::path(skipped.json, "/repeat"), kDaily, b.bob).status, 404);

  // Bad rules are refused with the field named.
  auto bad = b.call("PUT", Board::path(plain, "/repeat"), {{"kind", "HOURLY"}, {"every", 1}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.message().find("repeat.kind"), std::string::npos) << bad.body;
  EXPECT_EQ(b.call("POST", "/tasks", {{"title", "x"}, {"repeat", {{"kind", "DAYS"}, {"every", 0}}}})
                .status,
            400);

  // An inbox task made to repeat goes to today.
  json inbox = b.call("POST", "/tasks", {{"title", "Stretch"}}).json;
  auto made = b.call("PUT", Board::path(inbox, "/repeat"), kDaily);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json["day"], "2026-12-14");
  EXPECT_EQ(made.json["repeat"]["anchor"], "2026-12-14");
  // Changing the rule keeps the routine.
  auto changed =
      b.call("PUT", Board::path(inbox, "/repeat"), {{"kind", "AFTER_DONE"}, {"every", 3}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json["routine_id"], made.json["routine_id"]);
  EXPECT_EQ(changed.json["repeat"]["kind"], "AFTER_DONE");

  // Stop repeating: the open copy stays as an ordinary task, finishing it makes no next copy.
  auto stopped = b.call("DELETE", Board::path(skipped.json, "/repeat"));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_TRUE(stopped.json["repeat"].is_null());
  EXPECT_EQ(stopped.json["routine_id"], first["routine_id"]);
  ASSERT_EQ(b.call("POST", Board::path(skipped.json, "/complete")).status, 200);
  EXPECT_EQ(b.open_copies(first["routine_id"], "2026-12-14"), 0);
  auto summary = b.call("GET", Board::path(skipped.json, "/routine"));
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_TRUE(summary.json["next_day"].is_null());
}

TEST(HttpRoutines, AMissedCopyIsOneCardOnTodayAndNeverLeftBehind) {
  Board b;
  json copy = b.routine("Meds", "2026-12-14", kDaily);
  json bobs = b.routine("Bob's walk", "2026-12-14", kDaily, b.bob);
  json plain = b.call("POST", "/tasks", {{"title", "plain"}, {"day", "2026-12-14"}}).json;
  ASSERT_EQ(b.call("GET", "/tasks/week?start=2026-12-14").status, 200);  // cached before midnight

  b.s.set_today("2026-12-24");  // ten days missed; a Thursday in the week from Monday the 21st
  auto week = b.call("GET", "/tasks/week?start=2026-12-21").json;
  int cards = 0;
  for (const auto& d : week["days"])
    for (const auto& t : d["regular"])
      if (t["id"] == copy["id"]) {
        ++cards;
        EXPECT_EQ(d["date"], "2026-12-24");
        EXPECT_EQ(t["day"], "2026-12-24");
      }
  EXPECT_EQ(cards, 1);
  // Another week shows it where it is stored; Bob's board has only his own.
  auto past = b.call("GET", "/tasks/week?start=2026-12-14").json;
  EXPECT_EQ(past["days"][0]["regular"].size(), 2u);
  auto bobs_week = b.call("GET", "/tasks/week?start=2026-12-21", nullptr, b.bob).json;
  EXPECT_EQ(bobs_week["days"][3]["regular"].size(), 1u);
  EXPECT_EQ(bobs_week["days"][3]["regular"][0]["id"], bobs["id"]);

  auto left = b.call("GET", "/tasks/left-behind").json;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], plain["id"]);
  EXPECT_EQ(
      b.call("POST", "/tasks/fresh-start", {{"task_ids", {copy["id"]}}, {"mode", "inbox"}}).status,
      404);
  auto moved = b.call("POST", Board::path(copy, "/migrate"));
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json["day"], "2026-12-25");
  EXPECT_EQ(moved.json["migrated_count"], 0);

  // Finished late, it counts for the day it was due; the next copy comes after today.
  auto done = b.call("POST", Board::path(copy, "/complete"));
  ASSERT_EQ(done.status, 200) << done.body;
  auto copies = b.copies(copy["routine_id"], "2026-12-21");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies.back()["day"], "2026-12-26");
}

TEST(HttpRoutines, DoneOfTheLastDueDaysCountsFinishedCopiesOnly) {
  Board b;
  json copy = b.routine("Journal", "2026-12-14", kDaily);
  // Day by day: done, skipped, done late (on the 17th for the 16th), then missed until the 21st.
  ASSERT_EQ(b.call("POST", Board::path(copy, "/complete")).status, 200);
  b.s.set_today("2026-12-15");
  auto open = b.copies(copy["routine_id"], "2026-12-14");
  json second = open.back();
  auto third = b.call("POST", Board::path(second, "/skip"));
  ASSERT_EQ(third.status, 200) << third.body;
  EXPECT_EQ(third.json["day"], "2026-12-16");
  b.s.set_today("2026-12-17");
  ASSERT_EQ(b.call("POST", Board::path(third.json, "/complete")).status, 200);
  b.s.set_today("2026-12-21");
  auto summary = b.call("GET", Board::path(copy, "/routine"));
  ASSERT_EQ(summary.status, 200) << summary.body;
  // Due: 14, 15, 16, 17, 18, 19, 20 (before today, from the anchor): done 14 and 16.
  EXPECT_EQ(summary.json["of"], 7);
  EXPECT_EQ(summary.json["done"], 2);
  EXPECT_EQ(summary.json["next_day"], "2026-12-21");
  EXPECT_EQ(summary.json["rule"]["kind"], "DAYS");
}

// The whole account's file carries routines and their skips; the calendar writes a series for
// each rule a calendar can repeat, and the next copy alone for the rest, saying so.
TEST(HttpRoutines, ExportImportAndCalendarCarryRoutines) {
  Board b;  // Monday 2026-12-14
  const json rules[] = {
      {{"kind", "DAYS"}, {"every", 2}},
      {{"kind", "WEEKS"}, {"every", 2}, {"weekdays", {1, 4}}, {"week_start", 1}},
      {{"kind", "MONTH_DAY"}, {"every", 1}, {"day", 31}, {"calendar", "gregorian"}},
      {{"kind", "MONTH_WEEKDAY"},
       {"every", 1},
       {"nth", 2},
       {"weekday", 2},
       {"calendar", "gregorian"}},
      {{"kind", "MONTH_DAY"}, {"every", 1}, {"day", 1}, {"calendar", "jalali"}},
      {{"kind", "AFTER_DONE"}, {"every", 3}},
  };
  std::vector<json> firsts;
  for (const auto& rule : rules)
    firsts.push_back(b.routine("r" + std::to_string(firsts.size()), "2026-12-14", rule));
  ASSERT_EQ(b.call("POST", Board::path(firsts[0], "/complete")).status, 200);
  ASSERT_EQ(b.call("POST", Board::path(firsts[1], "/skip")).status, 200);

  auto ics = b.call("GET", "/export.ics");
  ASSERT_EQ(ics.status, 200) << ics.body;
  std::vector<std::string> rrules;
  int events = 0;
  for (size_t at = 0, end; (end = ics.body.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = ics.body.substr(at, end - at);
    if (line.rfind("RRULE:", 0) == 0) rrules.push_back(line.substr(6));
    events += line == "BEGIN:VEVENT";
  }
  EXPECT_EQ(events, 6);
  std::sort(rrules.begin(), rrules.end());
  EXPECT_EQ(rrules, (std::vector<std::string>{"FREQ=DAILY;INTERVAL=2", "FREQ=MONTHLY;BYDAY=2TU",
                                              "FREQ=MONTHLY;BYMONTHDAY=31,-1;BYSETPOS=1",
                                              "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;WKST=MO"}))
      << ics.body;
  // Each series starts on a day its rule falls on: the next copies' days.
  EXPECT_NE(
      ics.body.find("DTSTART;VALUE=DATE:20261216\r\nDTEND;VALUE=DATE:20261217\r\nRRULE:FREQ=DAILY"),
      std::string::npos)
      << ics.body;
  EXPECT_NE(ics.body.find(
                "DTSTART;VALUE=DATE:20261217\r\nDTEND;VALUE=DATE:20261218\r\nRRULE:FREQ=WEEKLY"),
            std::string::npos)
      << ics.body;
  EXPECT_NE(ics.body.find("DTSTART;VALUE=DATE:20261231\r\nDTEND;VALUE=DATE:20270101\r\nRRULE:FREQ="
                          "MONTHLY;BYMONTHDAY"),
            std::string::npos)
      << ics.body;
  EXPECT_NE(ics.body.find("X-WR-CALDESC:"), std::string::npos);

  auto file = b.call("GET", "/export");
  ASSERT_EQ(file.status, 200) << file.body;
  ASSERT_EQ(file.json["routines"].size(), 6u);
  EXPECT_EQ(file.json["routines"][1]["skipped"], json({"2026-12-14"}));
  EXPECT_EQ(file.json["routines"][1]["rule"], firsts[1]["repeat"]);

  // Into Bob's account: the same routines, his own, with their copies and skips.
  auto imported = b.call("POST", "/import", file.json, b.bob);
  ASSERT_EQ(imported.status, 200) << imported.body;
  auto bobs_file = b.call("GET", "/export", nullptr, b.bob).json;
  ASSERT_EQ(bobs_file["routines"].size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(bobs_file["routines"][i]["rule"], file.json["routines"][i]["rule"]);
    EXPECT_EQ(bobs_file["routines"][i]["skipped"], file.json["routines"][i]["skipped"]);
  }
  int open_copies = 0;
  for (const auto& t : bobs_file["tasks"]) {
    ASSERT_FALSE(t["routine_id"].is_null());
    EXPECT_FALSE(t["repeat"].is_null());
    if (t["status"] != "DONE") {
      ++open_copies;
      auto summary =
          b.call("GET", "/tasks/" + t["uid"].get<std::string>() + "/routine", nullptr, b.bob);
      EXPECT_EQ(summary.status, 200) << summary.body;
    }
  }
  EXPECT_EQ(open_copies, 6);
  // Ada's routines are still hers alone.
  EXPECT_EQ(b.call("GET", "/export").json["routines"].size(), 6u);

  // A file with two open copies of one routine is refused whole.
  json broken = file.json;
  for (auto& t : broken["tasks"]) t["status"] = "TODO";
  EXPECT_EQ(b.call("POST", "/import", broken, b.bob).status, 400);
}

}  // namespace
}  // namespace quorvia::server::testing

// Task, step, reminder and category requests over HTTP against a real service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "common/uuid.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Fixture holding a fresh server and one signed-in user. Every helper call sends that user's token
// and prefixes the path with /api.
struct Board {
  TestServer s;
  // Members are initialised in declaration order, so s is fully constructed before new_user runs
  // on it.
  std::string token = s.new_user("ada@example.com");

  HttpResult call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body);
  }
  // Creates through POST /tasks and records a failure unless the answer is 201, but returns the
  // body either way.
  json create(json body) {
    auto r = call("POST", "/tasks", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json;
  }
  // Builds a task path from the numeric id; for example, id 7 with rest "/complete" gives
  // "/tasks/7/complete".
  std::string path(const json& task, const std::string& rest = "") {
    return "/tasks/" + std::to_string(task["id"].get<int64_t>()) + rest;
  }
  // Reads the week that begins at start and returns one of its seven days; index 1 is the day
  // after start.
  json day(const std::string& start, int index) {
    return call("GET", "/tasks/week?start=" + start).json["days"][index];
  }
  // Collects titles in list order, so the order itself can be compared as a vector.
  std::vector<std::string> titles(const json& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t["title"]);
    return out;
  }
};

TEST(HttpTasks, CurrentWeekFollowsWeekStartDayAcrossMonthAndYearEnds) {
  Board b;
  // 2026-12-31 is a Thursday; 2027-01-03 a Sunday; 2028-02-29 a Tuesday.
  struct Case {
    const char* today;
    int week_start_day;
    const char* expected;
  };
  // The cases show 0 as Sunday through 6 as Saturday. With today a Thursday and 5 (Friday), the
  // week starts six days back. With today a Sunday and 1, it starts at the Monday six days back,
  // across the year end.
  const Case cases[] = {
      {"2026-12-31", 0, "2026-12-27"}, {"2026-12-31", 1, "2026-12-28"},
      {"2026-12-31", 2, "2026-12-29"}, {"2026-12-31", 3, "2026-12-30"},
      {"2026-12-31", 4, "2026-12-31"}, {"2026-12-31", 5, "2026-12-25"},
      {"2026-12-31", 6, "2026-12-26"}, {"2027-01-03", 0, "2027-01-03"},
      {"2027-01-03", 1, "2026-12-28"}, {"2027-01-03", 6, "2027-01-02"},
      {"2028-03-01", 3, "2028-03-01"}, {"2028-03-01", 4, "2028-02-24"},
  };
  for (const auto& c : cases) {
    // Each pass sets the profile's start day before reading, so every case sees the week computed
    // from its own today and start day.
    b.s.set_today(c.today, 23);
    ASSERT_EQ(b.call("PATCH", "/auth/profile", {{"week_start_day", c.week_start_day}}).status, 200);
    auto w = b.call("GET", "/tasks/week");
    ASSERT_EQ(w.status, 200);
    EXPECT_EQ(w.json["week_start"], c.expected) << c.today << " start " << c.week_start_day;
    ASSERT_EQ(w.json["days"].size(), 7u);
    // The seven dates must run one after another from week_start, across month, year and leap-day
    // boundaries.
    auto first = *parse_day_key(c.expected);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w.json["days"][i]["date"], format_day_key(first + i));
  }
  // With start: seven days from that very day, whatever weekday it is.
  auto w = b.call("GET", "/tasks/week?start=2028-02-27");
  EXPECT_EQ(w.json["week_start"], "2028-02-27");
  // Two days after a start two days before the leap day is the leap day itself.
  EXPECT_EQ(w.json["days"][2]["date"], "2028-02-29");
  EXPECT_EQ(w.json["days"][6]["date"], "2028-03-04");
  // Refused starts include impossible days, century years that are not leap years (divisible by
  // 100 but not by 400), unpadded or timestamped forms, and starts whose seventh day would fall
  // past the last day key. From the 26th, 26 + 6 gives day 32 of December.
  for (const char* bad :
       {"2026-02-30", "2026-13-01", "26-01-01", "2026-1-1", "today", "2026-01-01T00:00",
        "1900-02-29", "2100-02-29", "2026-04-31", "2026-06-31",
        // A week must end by the last day a day key can name.
        "9999-12-26", "9999-12-31"}) {
    auto r = b.call("GET", std::string("/tasks/week?start=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_FALSE(r.message().empty());
  }
  // From the 25th, 25 + 6 = 31, the last day that can be named, so this is accepted.
  w = b.call("GET", "/tasks/week?start=9999-12-25");
  ASSERT_EQ(w.status, 200);
  EXPECT_EQ(w.json["days"][6]["date"], "9999-12-31");
}

TEST(HttpTasks, WeekListsOrderAndInbox) {
  Board b;
  json first = b.create({{"title", "first"}, {"day", "2026-12-15"}});
  b.create({{"title", "second"}, {"day", "2026-12-15"}});
  // Important tasks keep a list of their own, so the first important task of a day gets position 0
  // while the third regular one gets 2.
  json imp =
      b.create({{"title", "big"}, {"day", "2026-12-15"}, {"is_important", true}, {"type", "CALL"}});
  EXPECT_EQ(imp["position"], 0);
  json third = b.create({{"title", "third"}, {"day", "2026-12-15"}});
  EXPECT_EQ(third["position"], 2);
  // Completing first shows that a done task keeps its place in the regular list.
  ASSERT_EQ(b.call("POST", b.path(first, "/complete")).status, 200);

  auto day = b.day("2026-12-14", 1);
  EXPECT_EQ(day["date"], "2026-12-15");
  EXPECT_EQ(b.titles(day["important"]), (std::vector<std::string>{"big"}));
  // Done tasks stay in their list, in place.
  EXPECT_EQ(b.titles(day["regular"]), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(day["regular"][0]["status"], "DONE");
  EXPECT_EQ(day["important"][0]["type"], "CALL");

  // Position rewrites the order; ties fall back to id.
  ASSERT_EQ(b.call("PATCH", b.path(third), {{"position", -1}}).status, 200);
  EXPECT_EQ(b.titles(b.day("2026-12-14", 1)["regular"]),
            (std::vector<std::string>{"third", "first", "second"}));

  // Inbox: no day, newest first, status INBOX.
  json a = b.create({{"title", "  older  "}});
  EXPECT_EQ(a["title"], "older");
  EXPECT_EQ(a["status"], "INBOX");
  // Moving the clock one second gives the second inbox task a later creation time, so newest-first
  // can be observed.
  b.s.set_now(b.s.now() + std::chrono::seconds(1));
  b.create({{"title", "newer"}, {"is_important", true}});
  auto inbox = b.call("GET", "/tasks/inbox").json;
  EXPECT_EQ(b.titles(inbox), (std::vector<std::string>{"newer", "older"}));
}

TEST(HttpTasks, WeekReadsSeeChangesMadeByAnotherProcess) {
  Board b;
  json t = b.create({{"title", "first"}, {"day", "2026-12-14"}});
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"].size(), 1u);
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"].size(), 1u);  // answered from the rendered copy
  // A change that doesn't pass through this process's API (as from another service process
  // sharing the database) must still show.
  b.s.store().transact(Store::Mode::write, [&](Tx& tx) {
    // Writes straight through the store in a write transaction, bypassing the HTTP layer, so any
    // rendered copy the API keeps never hears of this change.
    Task x = *tx.find_task(1, t["id"].get<int64_t>());
    x.title = "changed elsewhere";
    tx.update_task(x);
    return true;
  });
  // The next read must show the direct write, so a rendered copy made before it must not be
  // served.
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"][0]["title"], "changed elsewhere");
}

TEST(HttpTasks, TextComesBackExactlyAsStored) {
  Board b;
  // The title mixes quotes, a backslash, a newline, a tab, a dash and non-ASCII text, including a
  // character outside the Basic Multilingual Plane. It tests JSON escaping and UTF-8 in both
  // directions.
  const std::string title = "say \"hi\" \\ then\nwait\t — \u0633\u0644\u0627\u0645 \U0001F600";
  json t = b.create({{"title", title}, {"day", "2026-12-14"}});
  EXPECT_EQ(t["title"], title);
  b.call("PATCH", b.path(t), {{"note", "line 1\r\nline \"2\""}});
  b.call("POST", b.path(t, "/steps"), {{"title", "step \\ one"}});
  auto listed = b.day("2026-12-14", 0)["regular"][0];
  EXPECT_EQ(listed["title"], title);
  EXPECT_EQ(listed["note"], "line 1\r\nline \"2\"");
  EXPECT_EQ(listed["steps"][0]["title"], "step \\ one");
  // A second read of the same week must give an identical task object.
  EXPECT_EQ(b.call("GET", "/tasks/week?start=2026-12-14").json["days"][0]["regular"][0], listed);
}

TEST(HttpTasks, ControlCharactersAreRefusedInEveryTextField) {
  Board b;
  json t = b.create({{"title", "kept"}, {"day", "2026-12-14"}});
  const std::string tp = b.path(t);
  json step = b.call("POST", b.path(t, "/steps"), {{"title", "step"}}).json;
  const std::string sp = b.path(t, "/steps/" + std::to_string(step["id"].get<int64_t>()));
  // Snapshot of the user's whole export. It is compared after the refused requests to show that
  // none of them changed anything.
  const json before = b.call("GET", "/export").json;
  struct Case {
    const char* method;
    std::string path;
    json body;
    const char* names;
  };
  // Strings with an embedded NUL are built with an explicit length, because a plain literal would
  // end at the NUL. names is the field that must appear in the refusal message. Cases cover NUL,
  // bell, escape, DEL, backspace, unit separator and a lone carriage return in task, step,
  // category, profile and client_op_id fields.
  const Case cases[] = {
      {"POST", "/tasks", {{"title", std::string("a\0b", 3)}}, "title"},
      {"POST", "/tasks", {{"title", std::string("\0lead", 5)}}, "title"},
      {"POST", "/tasks", {{"title", "bell\a"}}, "title"},
      {"POST", "/tasks", {{"title", "back\rspace"}}, "title"},
      {"PATCH", tp, {{"title", "esc\x1b[2J"}}, "title"},
      {"PATCH", tp, {{"note", std::string("a\0b", 3)}}, "note"},
      {"PATCH", tp, {{"note", "unit\x1fseparator"}}, "note"},
      {"POST", tp + "/steps", {{"title", "s\x01"}}, "title"},
      {"PATCH", sp, {{"title", "s\x02"}}, "title"},
      {"POST", "/categories", {{"name", std::string("c\0", 2)}, {"icon", "Star"}}, "name"},
      {"PATCH", "/auth/profile", {{"name", "ada\x7f\x08"}}, "name"},
      {"POST", "/tasks", {{"title", "ok"}, {"client_op_id", "op\x0b"}}, "client_op_id"},
  };
  for (const auto& c : cases) {
    auto r = b.call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.body.dump() << ": " << r.body;
    // The message must name the offending field.
    EXPECT_NE(r.message().find(c.names), std::string::npos) << r.message();
  }
  EXPECT_EQ(b.call("GET", "/export").json, before);

  // Tab and line breaks are text, in notes and titles alike.
  const std::string note = "line 1\r\n\tline 2\n";
  EXPECT_EQ(b.call("PATCH", tp, {{"note", note}}).status, 200);
  EXPECT_EQ(b.call("PATCH", tp, {{"title", "two\tparts"}}).status, 200);
  auto listed = b.day("2026-12-14", 0)["regular"][0];
  EXPECT_EQ(listed["note"], note);
  EXPECT_EQ(listed["title"], "two\tparts");
}

TEST(HttpTasks, ChangesMoveTasksAndWriteHistory) {
  Board b;
  json t = b.create({{"title", "plan"}, {"day", "2026-12-14"}});
  b.create({{"title", "other"}, {"day", "2026-12-16"}});

  // The target day already holds one task, so this one lands at position 1, the end of that day's
  // list.
  auto r = b.call("PATCH", b.path(t), {{"day", "2026-12-16"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["day"], "2026-12-16");
  EXPECT_EQ(r.json["position"], 1);  // end of its new list
  r = b.call("PATCH", b.path(t), {{"day", nullptr}});
  EXPECT_EQ(r.json["status"], "INBOX");
  r = b.call("PATCH", b.path(t), {{"day", "2026-12-17"}});
  EXPECT_EQ(r.json["status"], "TODO");
  r = b.call("PATCH", b.path(t), {{"title", "  plan better "}});
  EXPECT_EQ(r.json["title"], "plan better");
  b.call("PATCH", b.path(t), {{"note", "why"}});
  r = b.call("PATCH", b.path(t), {{"is_important", true}});
  EXPECT_TRUE(r.json["is_important"]);
  b.call("PATCH", b.path(t), {{"is_important", false}});
  r = b.call("PATCH", b.path(t), {{"estimate_min", 30}});
  EXPECT_EQ(r.json["estimate_min"], 30);
  r = b.call("PATCH", b.path(t), {{"estimate_min", nullptr}});
  EXPECT_TRUE(r.json["estimate_min"].is_null());
  b.call("PATCH", b.path(t), {{"type", "ERRAND"}});
  ASSERT_EQ(b.call("POST", b.path(t, "/complete")).json["status"], "DONE");
  r = b.call("POST", b.path(t, "/uncomplete"));
  EXPECT_EQ(r.json["status"], "TODO");
  EXPECT_TRUE(r.json["completed_at"].is_null());

  // MOVED details hold the new day and RENAMED the new title. The estimate and type changes add no
  // entry, as the expected list shows.
  auto history = b.call("GET", b.path(t, "/history")).json;
  std::vector<std::pair<std::string, json>> got;
  for (const auto& h : history) got.emplace_back(h["action"], h["details"]);
  std::vector<std::pair<std::string, json>> want = {
      {"CREATED", nullptr},          {"MOVED", "2026-12-16"},         {"MOVED", nullptr},
      {"MOVED", "2026-12-17"},       {"RENAMED", "plan better"},      {"NOTE_UPDATED", nullptr},
      {"MARKED_IMPORTANT", nullptr}, {"UNMARKED_IMPORTANT", nullptr}, {"COMPLETED", nullptr},
      {"REOPENED", nullptr}};
  EXPECT_EQ(got, want);

  // Uncompleting an inbox task makes it INBOX again.
  json in = b.create({{"title", "someday"}});
  b.call("POST", b.path(in, "/complete"));
  EXPECT_EQ(b.call("POST", b.path(in, "/uncomplete")).json["status"], "INBOX");

  // Deleting removes the task and its history, so a second DELETE and a history read both answer
  // 404.
  ASSERT_EQ(b.call("DELETE", b.path(t)).status, 200);
  EXPECT_EQ(b.call("DELETE", b.path(t)).status, 404);
  EXPECT_EQ(b.call("GET", b.path(t, "/history")).status, 404);
}

TEST(HttpTasks, MigrateMovesPastTheLaterOfItsDayAndToday) {
  Board b;
  struct Case {
    const char* today;
    const char* day;
    const char* expected;
  };
  // The expected day is one after the later of the task's day and today. A day eight days past,
  // with today the last day of February, goes to March 1, while a day ten days ahead moves just
  // one day on.
  const Case cases[] = {
      {"2026-12-31", "2026-12-31", "2027-01-01"},  // year end
      {"2026-02-28", "2026-02-20",
       "2026-03-01"},  // a past day moves to tomorrow; no leap day in 2026
      {"2028-02-28", "2028-02-28", "2028-02-29"},  // leap day
      {"2026-12-31", "2027-01-10", "2027-01-11"},  // a future day moves one day on
      {"2026-04-30", "2026-04-30", "2026-05-01"},  // 30-day month
  };
  for (const auto& c : cases) {
    // One board serves every case. Each case resets today, and each migrate of the same task
    // raises migrated_count by one.
    b.s.set_today(c.today, 23);
    json t = b.create({{"title", "slipping"}, {"day", c.day}});
    auto r = b.call("POST", b.path(t, "/migrate"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["day"], c.expected) << c.today << " " << c.day;
    EXPECT_EQ(r.json["migrated_count"], 1);
    EXPECT_EQ(r.json["status"], "TODO");
    r = b.call("POST", b.path(t, "/migrate"));
    EXPECT_EQ(r.json["migrated_count"], 2);
    auto history = b.call("GET", b.path(t, "/history")).json;
    // history[0] is CREATED, so [1] is the first migration, written as the old day, an arrow and
    // the new day.
    EXPECT_EQ(history[1]["action"], "MIGRATED");
    EXPECT_EQ(history[1]["details"], std::string(c.day) + " → " + c.expected);
  }
  // Only open tasks with a day.
  json inbox = b.create({{"title", "no day"}});
  // A task with no day cannot migrate, and neither can a done one: both get 409.
  auto r = b.call("POST", b.path(inbox, "/migrate"));
  EXPECT_EQ(r.status, 409);
  EXPECT_FALSE(r.message().empty());
  json done = b.create({{"title", "done"}, {"day", "2026-05-01"}});
  b.call("POST", b.path(done, "/complete"));
  EXPECT_EQ(b.call("POST", b.path(done, "/migrate")).status, 409);
  // The last day the board can name stays where it is.
  json last = b.create({{"title", "the end"}, {"day", "9999-12-31"}});
  // Moving past the last day that can be named fails with 409. The single history entry shows that
  // no MIGRATED was written.
  r = b.call("POST", b.path(last, "/migrate"));
  EXPECT_EQ(r.status, 409);
  EXPECT_FALSE(r.message().empty());
  EXPECT_EQ(b.call("GET", b.path(last, "/history")).json.size(), 1u);
}

TEST(HttpTasks, UndoOfAMoveRestoresDayCountPositionAndHistory) {
  Board ada;
  // A second user on the same server; as_grace sends that user's token.
  std::string grace = ada.s.new_user("grace@example.com");
  auto as_grace = [&](const std::string& method, const std::string& path, const json& body) {
    return ada.s.call(method, "/api" + path, grace, body);
  };
  ada.s.set_today("2026-12-14", 9);
  json first = ada.create({{"title", "first"}, {"day", "2026-12-14"}});
  json second = ada.create({{"title", "second"}, {"day", "2026-12-14"}});
  // Grace's task has the same shape and the same move behind it.
  json theirs = as_grace("POST", "/tasks", {{"title", "first"}, {"day", "2026-12-14"}}).json;
  // The second user migrates a task of identical shape, so the undo below can only tell the two
  // apart by owner.
  ASSERT_EQ(as_grace("POST", ada.path(theirs, "/migrate"), nullptr).status, 200);

  ASSERT_EQ(ada.call("POST", ada.path(first, "/migrate")).status, 200);
  // The undo body carries the day and position the task had before the move.
  json back = {{"day", "2026-12-14"}, {"position", first["position"]}};
  // Not Ada's to undo.
  EXPECT_EQ(ada.call("POST", ada.path(theirs, "/migrate/undo"), back).status, 404);

  auto r = ada.call("POST", ada.path(first, "/migrate/undo"), back);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["day"], "2026-12-14");
  EXPECT_EQ(r.json["migrated_count"], 0);
  EXPECT_EQ(r.json["position"], first["position"]);
  EXPECT_EQ(ada.titles(ada.day("2026-12-14", 0)["regular"]),
            (std::vector<std::string>{"first", "second"}));
  // Undo removes the MIGRATED entry instead of adding one, leaving only CREATED, and
  // migrated_count goes back to 0.
  auto history = ada.call("GET", ada.path(first, "/history")).json;
  ASSERT_EQ(history.size(), 1u) << history;
  EXPECT_EQ(history[0]["action"], "CREATED");

  // Only the move that is still the last thing that happened can be taken back.
  r = ada.call("POST", ada.path(first, "/migrate/undo"), back);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.message(), "This move can no longer be undone.");
  // Completing after a move also stops the move from being the last thing that happened, so undo
  // is 409.
  ASSERT_EQ(ada.call("POST", ada.path(second, "/migrate")).status, 200);
  ASSERT_EQ(ada.call("POST", ada.path(second, "/complete")).status, 200);
  EXPECT_EQ(ada.call("POST", ada.path(second, "/migrate/undo"),
                     {{"day", "2026-12-14"}, {"position", second["position"]}})
                .status,
            409);
  // A rename after the move makes the move no longer the last thing: undo leaves both alone.
  ASSERT_EQ(ada.call("POST", ada.path(first, "/migrate")).status, 200);
  r = ada.call("PATCH", ada.path(first), {{"title", "first, renamed"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ada.call("POST", ada.path(first, "/migrate/undo"), back).status, 409);
  history = ada.call("GET", ada.path(first, "/history")).json;
  EXPECT_EQ(history.back()["action"], "RENAMED") << history;
  json moved = ada.day("2026-12-14", 1)["regular"];
  auto kept = std::find_if(moved.begin(), moved.end(),
                           [&](const json& t) { return t["id"] == first["id"]; });
  ASSERT_NE(kept, moved.end()) << moved;
  EXPECT_EQ((*kept)["migrated_count"], 1);
  // A malformed day in the body is still refused with 400, even though a well-formed one is not
  // used (next test).
  EXPECT_EQ(ada.call("POST", ada.path(first, "/migrate/undo"), {{"day", "someday"}}).status, 400);

  // Grace's task kept its move.
  auto grace_history = as_grace("GET", ada.path(theirs, "/history"), nullptr).json;
  EXPECT_EQ(grace_history.back()["action"], "MIGRATED");
  auto grace_week = as_grace("GET", "/tasks/week?start=2026-12-14", nullptr).json;
  EXPECT_EQ(grace_week["days"][1]["regular"][0]["migrated_count"], 1);
}

TEST(HttpTasks, UndoOfAMoveGoesBackToTheDayItLeftWhateverTheBodySays) {
  Board b;
  b.s.set_today("2026-12-14", 9);
  // Three important slots; the task leaves a day it filled.
  std::vector<json> full;
  for (int i = 0; i < 3; ++i)
    full.push_back(b.create(
        {{"title", "imp " + std::to_string(i)}, {"day", "2026-12-14"}, {"is_important", true}}));
  // The migration moves full[0] to the next day and frees one of the three important slots on the
  // day it left.
  ASSERT_EQ(b.call("POST", b.path(full[0], "/migrate")).status, 200);

  // The day in the body is ignored, and the task returns to the day it left.
  auto r = b.call("POST", b.path(full[0], "/migrate/undo"),
                  {{"day", "9999-12-31"}, {"position", full[0]["position"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["day"], "2026-12-14");
  EXPECT_EQ(r.json["migrated_count"], 0);
  // Older clients leave the day out or send the one they saw: the same answer.
  ASSERT_EQ(b.call("POST", b.path(full[0], "/migrate")).status, 200);
  r = b.call("POST", b.path(full[0], "/migrate/undo"), {{"position", full[0]["position"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["day"], "2026-12-14");

  // Once the freed slot is taken, the important task has no place to go back to.
  ASSERT_EQ(b.call("POST", b.path(full[0], "/migrate")).status, 200);
  // The day is back to three important tasks, so an undo would make four. It gets 409, and both
  // days keep their counts.
  b.create({{"title", "took the slot"}, {"day", "2026-12-14"}, {"is_important", true}});
  r = b.call("POST", b.path(full[0], "/migrate/undo"),
             {{"day", "2026-12-14"}, {"position", full[0]["position"]}});
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(b.day("2026-12-14", 0)["important"].size(), 3u);
  EXPECT_EQ(b.day("2026-12-14", 1)["important"].size(), 1u);
}

TEST(HttpTasks, ImportantSlotsAreCappedPerDay) {
  Board b;
  std::vector<json> important;
  for (int i = 0; i < 3; ++i)
    important.push_back(b.create(
        {{"title", "imp " + std::to_string(i)}, {"day", "2026-12-14"}, {"is_important", true}}));
  // A fourth important task on one day is refused with 409 and a message naming the cap.
  auto r = b.call("POST", "/tasks",
                  {{"title", "one too many"}, {"day", "2026-12-14"}, {"is_important", true}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.message(), "Only 3 important slots a day — finish or unmark one first.");
  // Nothing was created by the refused request.
  EXPECT_EQ(b.day("2026-12-14", 0)["important"].size(), 3u);

  json regular = b.create({{"title", "regular"}, {"day", "2026-12-14"}});
  // Marking an existing task important runs into the same cap.
  EXPECT_EQ(b.call("PATCH", b.path(regular), {{"is_important", true}}).status, 409);
  // Other days and the inbox are not affected.
  b.create({{"title", "other day"}, {"day", "2026-12-15"}, {"is_important", true}});
  // Inbox tasks have no day and count against no cap, so five important inbox tasks are accepted.
  for (int i = 0; i < 5; ++i) b.create({{"title", "inbox"}, {"is_important", true}});

  // A done task frees its slot.
  b.call("POST", b.path(important[0], "/complete"));
  r = b.call("PATCH", b.path(regular), {{"is_important", true}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["position"], 3);  // end of the important list
  EXPECT_EQ(b.titles(b.day("2026-12-14", 0)["important"]),
            (std::vector<std::string>{"imp 0", "imp 1", "imp 2", "regular"}));

  // The cap follows the user's setting.
  b.call("PATCH", "/auth/profile", {{"important_slots", 1}});
  b.create({{"title", "solo"}, {"day", "2026-12-20"}, {"is_important", true}});
  r = b.call("POST", "/tasks", {{"title", "again"}, {"day", "2026-12-20"}, {"is_important", true}});
  EXPECT_EQ(r.message(), "Only 1 important slot a day — finish or unmark one first.");
}

// client_op_id is the older name of Idempotency-Key for creating tasks: the same replay.
TEST(HttpTasks, RepeatedClientOpIdReturnsTheFirstTask) {
  Board b;
  json body = {{"title", "offline capture"},
               {"day", "2026-12-14"},
               {"temp_id", -5},
               {"client_op_id", "op-1"}};
  // The identical repeat answers 201 with the replay header and the first task's id, and makes no
  // new task.
  json first = b.create(body);
  auto again = b.call("POST", "/tasks", body);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.json["id"], first["id"]);
  json changed = body;
  // The same op id with a different body is 422, and the day still holds one task.
  changed["title"] = "something else";
  EXPECT_EQ(b.call("POST", "/tasks", changed).status, 422);
  EXPECT_GT(first["id"].get<int64_t>(), 0);
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"].size(), 1u);
  // Ids are per user: someone else's same op id makes their own task.
  std::string eve = b.s.new_user("eve@example.com");
  auto theirs = b.s.call("POST", "/api/tasks", eve, body);
  EXPECT_EQ(theirs.status, 201);
  EXPECT_NE(theirs.json["id"], first["id"]);
}

// Requests that arrive together must still keep the rules that read and then write: each
// store has its own way of putting one user's writes in a row.
TEST(HttpTasks, SimultaneousWritesKeepTheSlotAndClientOpRules) {
  ServerOptions options;
  // Eight server threads let the requests really overlap.
  options.threads = 8;
  TestServer s(options);
  std::string token = s.new_user("ada@example.com");
  // Starts n threads that spin until go is set, so the requests leave as close together as
  // possible. Each thread writes only its own preassigned slot of out.
  auto at_once = [&](int n, const std::function<HttpResult(int)>& request) {
    std::vector<HttpResult> out(static_cast<size_t>(n));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        out[static_cast<size_t>(i)] = request(i);
      });
    go = true;
    for (auto& t : threads) t.join();
    return out;
  };
  // Counts the results that have a given status.
  auto count = [](const std::vector<HttpResult>& rs, int status) {
    return std::count_if(rs.begin(), rs.end(), [&](const auto& r) { return r.status == status; });
  };

  std::vector<int64_t> ids;
  for (int i = 0; i < 50; ++i)
    ids.push_back(s.call("POST", "/api/tasks", token,
                         {{"title", "t" + std::to_string(i)}, {"day", "2026-12-15"}})
                      .json["id"]
                      .get<int64_t>());
  // Fifty tasks on one day are marked important at once. Only the cap of 3 may succeed, so the
  // slot check and the write must not interleave across requests.
  auto marked = at_once(50, [&](int i) {
    return s.call("PATCH", "/api/tasks/" + std::to_string(ids[static_cast<size_t>(i)]), token,
                  {{"is_important", true}});
  });
  EXPECT_EQ(count(marked, 200), 3);
  EXPECT_EQ(count(marked, 409), 47);

  // Thirty creates share one client_op_id.
  auto created = at_once(30, [&](int) {
    return s.call("POST", "/api/tasks", token,
                  {{"title", "once"}, {"day", "2026-12-16"}, {"client_op_id", "same-op"}});
  });
  // One creates; the others get its answer back, or 409 while it is still running.
  ASSERT_EQ(count(created, 201) + count(created, 409), 30);
  auto first =
      std::find_if(created.begin(), created.end(), [](auto& r) { return r.status == 201; });
  ASSERT_NE(first, created.end());
  for (const auto& r : created) {
    if (r.status == 201) {
      EXPECT_EQ(r.json["id"], first->json["id"]) << r.body;
    }
  }
  // Day index 4 from a start on the 12th is the 16th, which must hold exactly one task.
  auto week = s.call("GET", "/api/tasks/week?start=2026-12-12", token).json;
  EXPECT_EQ(week["days"][4]["regular"].size(), 1u);
}

TEST(HttpTasks, InvalidInputIsA400WithAMessage) {
  Board b;
  json t = b.create({{"title", "x"}, {"day", "2026-12-14"}});
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  // Cases cover a missing or blank title, 501 characters, impossible days, an unknown type, wrong
  // JSON types and an unknown category. They also cover empty or two-field patches, an unknown
  // field, estimates of 0 and 1441, a string position, times with no zone, an unknown icon and a
  // 51-character category name.
  const Case cases[] = {
      {"POST", "/tasks", json::object()},
      {"POST", "/tasks", {{"title", "   "}}},
      {"POST", "/tasks", {{"title", std::string(501, 'a')}}},
      {"POST", "/tasks", {{"title", "x"}, {"day", "2026-02-29"}}},
      {"POST", "/tasks", {{"title", "x"}, {"day", "1900-02-29"}}},
      {"POST", "/tasks", {{"title", "x"}, {"day", "2100-02-29"}}},
      {"POST", "/tasks", {{"title", "x"}, {"day", "2026-04-31"}}},
      {"POST", "/tasks", {{"title", "x"}, {"day", "2026-06-31"}}},
      {"PATCH", b.path(t), {{"day", "2100-02-29"}}},
      {"POST", "/tasks", {{"title", "x"}, {"type", "CHORE"}}},
      {"POST", "/tasks", {{"title", "x"}, {"is_important", "yes"}}},
      {"POST", "/tasks", {{"title", "x"}, {"category_id", 999}}},
      {"PATCH", b.path(t), json::object()},
      {"PATCH", b.path(t), {{"title", "a"}, {"note", "b"}}},
      {"PATCH", b.path(t), {{"colour", "red"}}},
      {"PATCH", b.path(t), {{"estimate_min", 0}}},
      {"PATCH", b.path(t), {{"estimate_min", 1441}}},
      {"PATCH", b.path(t), {{"day", "tomorrow"}}},
      {"PATCH", b.path(t), {{"position", "1"}}},
      {"POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T10:00:00"}}},
      {"POST", b.path(t, "/reminder"), {{"remind_at", "2026-12-14T10:00:00"}, {"repeat", "NONE"}}},
      // In UTC this is in the year 10000, which no ISO 8601 time of four digits can write.
      {"POST", b.path(t, "/reminder"), {{"remind_at", "9999-12-31T23:00:00-05:00"}}},
      {"POST",
       b.path(t, "/reminder"),
       {{"remind_at", "2026-12-14T10:00:00Z"}, {"repeat", "DAILY"}}},
      {"POST", b.path(t, "/steps"), {{"title", ""}}},
      {"POST", "/categories", {{"name", "Work"}, {"icon", "Rocket"}}},
      {"POST", "/categories", {{"name", std::string(51, 'c')}, {"icon", "Home"}}},
  };
  for (const auto& c : cases) {
    auto r = b.call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.body.dump();
    EXPECT_FALSE(r.message().empty()) << c.body.dump();
  }
  // A null body sent with a JSON content type is refused.
  auto raw =
      b.s.call("POST", "/api/tasks", b.token, nullptr, {{"Content-Type", "application/json"}});
  EXPECT_EQ(raw.status, 400);
  // http_request sends the malformed text as it is, which the JSON-taking helper cannot do.
  auto junk =
      http_request(b.s.port(), "POST", "/api/tasks", "{not json",
                   {{"Authorization", "Bearer " + b.token}, {"Content-Type", "application/json"}});
  EXPECT_EQ(junk.status, 400);
  EXPECT_FALSE(junk.message().empty());
  // 2000 and 2024 are leap years (2000 by the divisible-by-400 rule), so their Feb 29 is accepted.
  for (const char* day : {"2000-02-29", "2024-02-29"})
    EXPECT_EQ(b.call("POST", "/tasks", {{"title", "x"}, {"day", day}}).status, 201) << day;
  // A malformed escape in the query is refused, not read as "no start given".
  for (const char* query : {"?start=%zz", "?start=2026-12-1%", "?x=%G0&start=2026-12-14"}) {
    auto bad = b.call("GET", std::string("/tasks/week") + query);
    EXPECT_EQ(bad.status, 400) << query;
    EXPECT_FALSE(bad.message().empty()) << query;
  }
  // Exactly 500 characters after trimming is fine.
  EXPECT_EQ(b.call("POST", "/tasks", {{"title", " " + std::string(500, 'a') + " "}}).status, 201);
}

TEST(HttpTasks, BodiesOver64KiBAreRefused) {
  Board b;
  // 70 KiB is 71,680 bytes, over the 65,536-byte limit, so the answer is 413.
  auto r = b.call("POST", "/tasks", {{"title", std::string(70 * 1024, 'a')}});
  EXPECT_EQ(r.status, 413);
  EXPECT_FALSE(r.message().empty());
  // Just under the limit is read (and refused for its content, not its size).
  r = b.call("POST", "/tasks", {{"title", std::string(60 * 1024, 'a')}});
  // 60 KiB is read, but a title that long fails the 500-character limit, hence 400.
  EXPECT_EQ(r.status, 400);
}

TEST(HttpTasks, TimerStartsStopsAndEndsWithCompletion) {
  Board b;
  json t = b.create({{"title", "focus"}, {"day", "2026-12-14"}});
  // The test clock starts at noon UTC, which is the time started_at reports.
  auto r = b.call("POST", b.path(t, "/start"));
  EXPECT_EQ(r.json["started_at"], "2026-12-14T12:00:00.000Z");
  EXPECT_EQ(r.json["start_count"], 1);
  b.s.set_now(b.s.now() + std::chrono::minutes(5));
  r = b.call("POST", b.path(t, "/start"));  // already running: no-op
  EXPECT_EQ(r.json["start_count"], 1);
  EXPECT_EQ(r.json["started_at"], "2026-12-14T12:00:00.000Z");

  // ended_at must lie between the start and now.
  EXPECT_EQ(b.call("POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T11:59:00Z"}}).status, 400);
  EXPECT_EQ(b.call("POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T12:06:00Z"}}).status, 400);
  // 13:03 at +01:00 is 12:03Z, between the 12:00 start and now (12:05), so it is accepted and
  // clears started_at.
  r = b.call("POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T13:03:00+01:00"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json["started_at"].is_null());

  b.call("POST", b.path(t, "/start"));
  // Completing a running task stops its timer. start_count keeps both starts, and completed_at is
  // the current clock time, 12:05.
  r = b.call("POST", b.path(t, "/complete"));
  EXPECT_TRUE(r.json["started_at"].is_null());
  EXPECT_EQ(r.json["start_count"], 2);
  EXPECT_EQ(r.json["status"], "DONE");
  EXPECT_EQ(r.json["completed_at"], "2026-12-14T12:05:00.000Z");
  // A done task's timer doesn't start again.
  r = b.call("POST", b.path(t, "/start"));
  EXPECT_EQ(r.status, 409);
  EXPECT_FALSE(r.message().empty());
  EXPECT_EQ(
      b.call("GET", "/tasks/week?start=2026-12-14").json["days"][0]["regular"][0]["start_count"],
      2);
}

TEST(HttpTasks, StopTakesAnEndInTheStartsOwnMinute) {
  Board b;
  json t = b.create({{"title", "focus"}, {"day", "2026-12-14"}});
  b.s.set_now(b.s.now() + std::chrono::seconds(30));  // started at 12:00:30
  ASSERT_EQ(b.call("POST", b.path(t, "/start")).json["started_at"], "2026-12-14T12:00:30.000Z");
  b.s.set_now(b.s.now() + std::chrono::minutes(10));
  // A whole-minute end picker offers 12:00 as its earliest end; one second before that is refused.
  EXPECT_EQ(b.call("POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T11:59:59Z"}}).status, 400);
  // 12:00:00 is 30 seconds before the start but in the same minute, so it is accepted.
  auto r = b.call("POST", b.path(t, "/stop"), {{"ended_at", "2026-12-14T12:00:00.000Z"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json["started_at"].is_null());
}

TEST(HttpTasks, StepsRemindersAndAi) {
  Board b;
  json t = b.create({{"title", "big job"}, {"day", "2026-12-14"}});
  auto one = b.call("POST", b.path(t, "/steps"), {{"title", "one"}}).json;
  b.call("POST", b.path(t, "/steps"), {{"title", "two"}});
  std::string step = b.path(t, "/steps/" + std::to_string(one["id"].get<int64_t>()));
  EXPECT_EQ(b.call("PATCH", step, {{"done", true}}).json["done"], true);
  EXPECT_EQ(b.call("PATCH", step, {{"title", " first "}}).json["title"], "first");
  // A step patch may change only one field at a time.
  EXPECT_EQ(b.call("PATCH", step, {{"done", true}, {"title", "x"}}).status, 400);
  auto steps = b.day("2026-12-14", 0)["regular"][0]["steps"];
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], (json{{"id", one["id"]}, {"title", "first"}, {"done", true}}));
  EXPECT_EQ(b.call("DELETE", step).status, 200);
  EXPECT_EQ(b.call("DELETE", step).status, 404);
  // Of the two steps, one was deleted and one remains; 49 more make 50, so the next one is refused
  // with 409.
  for (int i = 1; i < 50; ++i)
    ASSERT_EQ(b.call("POST", b.path(t, "/steps"), {{"title", "s"}}).status, 201);
  EXPECT_EQ(b.call("POST", b.path(t, "/steps"), {{"title", "51st"}}).status, 409);

  auto r = b.call("GET", b.path(t, "/reminder"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.json.is_null());
  // 10:30 at +03:30 is 07:00Z, which is how the reminder is stored and returned.
  EXPECT_EQ(b.call("POST", b.path(t, "/reminder"),
                   {{"remind_at", "2026-12-15T10:30:00+03:30"}, {"repeat", "NONE"}})
                .status,
            200);
  r = b.call("GET", b.path(t, "/reminder"));
  EXPECT_EQ(r.json, (json{{"remind_at", "2026-12-15T07:00:00.000Z"}, {"repeat", "NONE"}}));
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"][0]["reminder"]["remind_at"],
            "2026-12-15T07:00:00.000Z");
  b.call("DELETE", b.path(t, "/reminder"));
  EXPECT_TRUE(b.call("GET", b.path(t, "/reminder")).json.is_null());

  // No AI is configured on the test server, so breakdown answers 503 with a message.
  EXPECT_EQ(b.call("GET", "/tasks/ai/status").json, (json{{"configured", false}}));
  r = b.call("POST", b.path(t, "/breakdown"));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.message(), "AI breakdown isn't set up on this server.");
}

TEST(HttpTasks, RemindersInATimeWindowAreListedEarliestFirstWithoutDoneTasks) {
  Board b;
  // Creates a task with a reminder, optionally completes it, and returns its id.
  auto remind = [&](const char* title, const char* at, bool done = false) {
    auto t = b.create({{"title", title}, {"day", "2026-12-15"}});
    EXPECT_EQ(b.call("POST", b.path(t, "/reminder"), {{"remind_at", at}}).status, 200);
    if (done) {
      EXPECT_EQ(b.call("POST", b.path(t, "/complete")).status, 200);
    }
    return t["id"].get<int64_t>();
  };
  int64_t late = remind("call the bank", "2026-12-15T10:00:00Z");
  int64_t early = remind("water plants", "2026-12-15T09:00:00Z");
  remind("already done", "2026-12-15T09:30:00Z", true);
  remind("next week", "2026-12-22T09:00:00Z");
  // One millisecond before the window opens.
  remind("just before", "2026-12-15T08:59:59.999Z");

  // The window's ends count; a zone other than Z is understood ('+' percent-encoded in a query).
  auto r = b.call("GET", "/reminders?from=2026-12-15T12:30:00%2B03:30&to=2026-12-15T10:00:00Z");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, (json{{{"task_id", early},
                           {"title", "water plants"},
                           {"remind_at", "2026-12-15T09:00:00.000Z"}},
                          {{"task_id", late},
                           {"title", "call the bank"},
                           {"remind_at", "2026-12-15T10:00:00.000Z"}}}));

  // Both bounds are required, each must have a zone, they must be in order, and they may span at
  // most 62 days. The last case spans 31 + 30 + 14 = 75.
  struct Case {
    const char* query;
    const char* message;
  } refused[] = {
      {"to=2026-12-15T10:00:00Z", "from must be an ISO 8601 time with a zone."},
      {"from=2026-12-15T10:00:00Z&to=tomorrow", "to must be an ISO 8601 time with a zone."},
      {"from=2026-12-15T10:00:00Z&to=2026-12-15T09:00:00Z", "to must not be before from."},
      {"from=2026-10-01T00:00:00Z&to=2026-12-15T00:00:00Z",
       "Ask for at most 62 days of reminders at once."},
  };
  for (const auto& c : refused) {
    auto bad = b.call("GET", std::string("/reminders?") + c.query);
    EXPECT_EQ(bad.status, 400) << c.query;
    EXPECT_EQ(bad.message(), c.message) << c.query;
  }
  // Without a token the endpoint answers 401.
  EXPECT_EQ(b.s.call("GET", "/api/reminders?from=2026-12-15T00:00:00Z&to=2026-12-16T00:00:00Z", "")
                .status,
            401);
}

TEST(HttpTasks, CategoriesAreCappedAndDeletingOneKeepsItsTasks) {
  Board b;
  std::vector<json> made;
  const char* icons[] = {"Briefcase", "Home", "Heart", "CalendarDays", "Gamepad2"};
  for (const char* icon : icons) {
    // Names are trimmed, so the padded name comes back equal to the icon.
    auto r =
        b.call("POST", "/categories", {{"name", std::string("  ") + icon + " "}, {"icon", icon}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json["name"], icon);
    made.push_back(r.json);
  }
  // The sixth category is refused at the cap of 5.
  auto r = b.call("POST", "/categories", {{"name", "Sixth"}, {"icon", "Star"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.message(), "You can have up to 5 categories.");
  auto list = b.call("GET", "/categories").json;
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], made[0]);

  json t = b.create({{"title", "report"}, {"day", "2026-12-14"}, {"category_id", made[0]["id"]}});
  // The created task carries the full category object.
  EXPECT_EQ(t["category"], made[0]);
  r = b.call("PATCH", b.path(t), {{"category_id", made[1]["id"]}});
  EXPECT_EQ(r.json["category"]["name"], "Home");
  // Deleting a category clears category and category_id on its tasks but keeps the tasks, and
  // frees a place for another category.
  ASSERT_EQ(b.call("DELETE", "/categories/" + std::to_string(made[1]["id"].get<int64_t>())).status,
            200);
  auto task = b.day("2026-12-14", 0)["regular"][0];
  EXPECT_EQ(task["title"], "report");
  EXPECT_TRUE(task["category"].is_null());
  EXPECT_TRUE(task["category_id"].is_null());
  EXPECT_EQ(b.call("POST", "/categories", {{"name", "Again"}, {"icon", "Star"}}).status, 201);
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

// Fixed canonical lowercase UUID, used as a client-chosen uid.
const std::string kUid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Uppercases ASCII letters. The cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(HttpTasks, ACreateNamingAUidTheCallerHasAnswersThatTaskUnchanged) {
  Board b;
  // An uppercase uid is accepted and stored in lowercase.
  json made = b.create({{"title", "capture"}, {"day", "2026-12-14"}, {"uid", upper(kUid)}});
  EXPECT_EQ(made["uid"], kUid);  // stored and answered lowercase
  ASSERT_EQ(b.call("PATCH", b.path(made), {{"title", "renamed since"}}).status, 200);

  // A repeat with no replay key (or another one) and other fields: the task as it now is.
  auto again =
      b.call("POST", "/tasks",
             {{"title", "capture"}, {"day", "2026-12-15"}, {"is_important", true}, {"uid", kUid}});
  // A create naming a uid the user already holds answers 200, not 201, with the task as it is now.
  // The new day, importance and title are ignored, and no history is added.
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["id"], made["id"]);
  EXPECT_EQ(again.json["title"], "renamed since");
  EXPECT_EQ(again.json["day"], "2026-12-14");
  EXPECT_EQ(again.json["is_important"], false);
  EXPECT_EQ(b.titles(b.day("2026-12-14", 0)["regular"]), std::vector<std::string>{"renamed since"});
  EXPECT_TRUE(b.day("2026-12-14", 1)["important"].empty());
  EXPECT_EQ(b.call("GET", b.path(made, "/history")).json.size(), 2u);  // CREATED, RENAMED

  // Without a uid the service makes one: a random (version 4) UUID of its own for each task.
  json plain = b.create({{"title", "no uid"}});
  json plain2 = b.create({{"title", "no uid"}});
  EXPECT_EQ(canonical_uuid(plain["uid"].get<std::string>()), plain["uid"]);
  // Index 14 of the 8-4-4-4-12 form is the version digit, and it must be 4.
  EXPECT_EQ(plain["uid"].get<std::string>()[14], '4');
  EXPECT_NE(plain["uid"], plain2["uid"]);
  EXPECT_NE(plain["uid"], kUid);
  // The uid shows in every list a task is read in.
  EXPECT_EQ(b.call("GET", "/tasks/inbox").json[0]["uid"], plain2["uid"]);
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"][0]["uid"], kUid);
}

TEST(HttpTasks, AMalformedUidIsRefusedAndMakesNothing) {
  Board b;
  // Refused forms: no hyphens, braces, one digit too many, a non-hex letter, an empty string, a
  // number and an array.
  for (const json& uid :
       {json("0f8fad5bd9cb469fa16570867728950e"), json("{" + kUid + "}"), json(kUid + "0"),
        json("0f8fad5b-d9cb-469f-a165-70867728950g"), json(""), json(42), json::array()}) {
    auto r = b.call("POST", "/tasks", {{"title", "bad"}, {"uid", uid}});
    EXPECT_EQ(r.status, 400) << uid;
    EXPECT_NE(r.message().find("uid"), std::string::npos) << r.body;
  }
  // None of them created a task.
  EXPECT_TRUE(b.call("GET", "/tasks/inbox").json.empty());
  // A path holding no id and no UUID names no route at all.
  EXPECT_EQ(b.call("PATCH", "/tasks/" + kUid.substr(1), {{"title", "x"}}).status, 404);
}

// Every route with a task in its path does by uid what it does by id, to that task alone. The
// table must hold every such route the service has.
TEST(HttpTasks, EveryTaskRouteTakesTheUidInPlaceOfTheId) {
  Board b;
  b.s.set_today("2026-12-16");
  json bystander = b.create({{"title", "bystander"}, {"day", "2026-12-16"}});
  json t = b.create({{"title", "by uid"}, {"day", "2026-12-16"}, {"uid", kUid}});
  struct Route {
    const char* method;
    const char* rest;  // after /tasks/{task}; "{}" is the step made before
    json body;
    int status;
  };
  // Row order matters. The step made by /steps feeds both /steps/{} rows, /complete comes before
  // /uncomplete, the repeat is set before /routine and cleared before /skip, and DELETE comes
  // last.
  const Route routes[] = {
      {"PATCH", "", {{"title", "renamed"}}, 200},
      {"POST", "/start", nullptr, 200},
      {"POST", "/stop", json::object(), 200},
      {"POST", "/migrate", nullptr, 200},
      {"POST", "/migrate/undo", {{"day", "2026-12-16"}, {"position", 0}}, 200},
      {"POST", "/steps", {{"title", "first step"}}, 201},
      {"PATCH", "/steps/{}", {{"done", true}}, 200},
      {"DELETE", "/steps/{}", nullptr, 200},
      {"POST", "/reminder", {{"remind_at", "2026-12-17T08:00:00Z"}}, 200},
      {"GET", "/reminder", nullptr, 200},
      {"DELETE", "/reminder", nullptr, 200},
      {"POST", "/complete", nullptr, 200},
      {"POST", "/uncomplete", nullptr, 200},
      {"POST", "/rescue", {{"choice", "parked"}}, 200},
      {"PUT", "/repeat", {{"kind", "DAYS"}, {"every", 1}}, 200},
      {"GET", "/routine", nullptr, 200},
      {"DELETE", "/repeat", nullptr, 200},
      {"POST", "/skip", nullptr, 404},  // found; it no longer repeats, so there is no next copy
      {"GET", "/history", nullptr, 200},
      {"POST", "/breakdown", nullptr, 503},  // found; the AI is not set up here
      {"DELETE", "", nullptr, 200},
  };

  std::set<std::string> in_table, routed;
  for (const auto& r : routes) in_table.insert(std::string(r.method) + " /tasks/{task}" + r.rest);
  // A separate Api and Router over the same store exist only to list the registered routes. Every
  // /tasks/{task} route must be in the table, and every row must name a registered route.
  Api api(b.s.store(), [] { return quorvia::now(); });
  Router router;
  add_all_routes(router, api);
  for (const auto& e : router.routes())
    if (e.pattern.rfind("/tasks/{task}", 0) == 0) routed.insert(e.method + " " + e.pattern);
  EXPECT_EQ(in_table, routed);

  std::string step;
  int n = 0;
  for (const auto& r : routes) {
    // Either case of hex names the same task.
    std::string path = "/tasks/" + (n++ % 2 ? upper(kUid) : kUid) + r.rest;
    // Replaces the placeholder with the id of the step made earlier.
    if (auto at = path.find("{}"); at != std::string::npos) path.replace(at, 2, step);
    auto res = b.call(r.method, path, r.body);
    EXPECT_EQ(res.status, r.status) << r.method << " " << path << " " << res.body;
    // Any answer carrying a uid must be for this task and never for the bystander.
    if (res.json.contains("uid")) {
      EXPECT_EQ(res.json["id"], t["id"]) << r.method << " " << path;
      EXPECT_EQ(res.json["uid"], kUid);
    }
    if (std::string(r.rest) == "/steps") step = std::to_string(res.json["id"].get<int64_t>());
    if (std::string(r.rest) == "/history") {
      std::vector<std::string> actions;
      for (const auto& h : res.json) actions.push_back(h["action"]);
      // Start, stop, step and reminder calls write no history, and the migration entry was removed
      // by its undo, which leaves these five.
      EXPECT_EQ(actions, (std::vector<std::string>{"CREATED", "RENAMED", "COMPLETED", "REOPENED",
                                                   "RESCUED"}));
    }
  }
  // The task went with the last row; the one beside it was never touched.
  EXPECT_EQ(b.call("POST", "/tasks/" + kUid + "/complete").status, 404);
  EXPECT_EQ(b.call("POST", b.path(t, "/complete")).status, 404);
  // Index 2 from the 14th is the 16th. The bystander there is unchanged and equal to its create
  // answer.
  auto day = b.day("2026-12-14", 2)["regular"];
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0], bystander);
}

// Two people's devices may make the same uid: each has a task of their own under it, and neither
// reaches the other's by it.
TEST(HttpTasks, OneUidHeldByTwoPeopleIsTwoSeparateTasks) {
  Board b;
  std::string eve = b.s.new_user("eve@example.com");
  json mine = b.create({{"title", "ada's"}, {"day", "2026-12-14"}, {"uid", kUid}});
  // The second user creates under the same uid and gets a task with a different id.
  auto theirs = b.s.call("POST", "/api/tasks", eve, {{"title", "eve's"}, {"uid", kUid}});
  ASSERT_EQ(theirs.status, 201) << theirs.body;
  EXPECT_NE(theirs.json["id"], mine["id"]);
  EXPECT_EQ(theirs.json["uid"], kUid);

  // A PATCH by uid with the second user's token reaches only that user's task. The first user's
  // task keeps its one history entry and its title.
  auto patched = b.s.call("PATCH", "/api/tasks/" + kUid, eve, {{"title", "eve's, renamed"}});
  EXPECT_EQ(patched.json["id"], theirs.json["id"]);
  EXPECT_EQ(b.call("GET", "/tasks/" + kUid + "/history").json.size(), 1u);
  EXPECT_EQ(b.day("2026-12-14", 0)["regular"][0]["title"], "ada's");
  auto inbox = b.s.call("GET", "/api/tasks/inbox", eve).json;
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["title"], "eve's, renamed");
}

}  // namespace
}  // namespace quorvia::server::testing

// Left-behind tasks and the fresh start, rescues of stuck tasks, start cues and learned
// estimates, each with a second user's data in place.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/time.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Fixture for every test here: one TestServer with two users, so each test can check that one
// user's request leaves the other's data alone. Members are initialised in declaration order, so s
// must stay declared before ada and bob, whose initialisers call s.new_user.
struct Two {
  TestServer s;
  // The string new_user returns is what call later passes as the token, so every request below
  // acts as one of these two users.
  std::string ada = s.new_user("ada@example.com");
  std::string bob = s.new_user("bob@example.com");

  // Prefixes "/api" so tests can write resource paths only. The extra headers are moved through,
  // which is how the Idempotency-Key tests attach their key.
  HttpResult call(const std::string& token, const std::string& method, const std::string& path,
                  const json& body = nullptr, Headers extra = {}) {
    return s.call(method, "/api" + path, token, body, std::move(extra));
  }
  // Builds the create body from title, day and importance, then merges more into it. json update
  // overwrites keys that are already present, so more can also override a default.
  json task(const std::string& token, const std::string& title, json day, bool important = false,
            json more = json::object()) {
    json body = {{"title", title}, {"day", day}, {"is_important", important}};
    body.update(more);
    auto r = call(token, "POST", "/tasks", body);
    // EXPECT rather than ASSERT lets the calling test go on after a failed create. The returned
    // json is then whatever the error body held, and later id lookups fail visibly.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json;
  }
  // Turns a task object into "/tasks/<id>" plus an optional suffix. get<int64_t> throws if the id
  // is missing or not a number, so only pass objects that came from the service or were built with
  // an integer id.
  static std::string path(const json& t, const std::string& rest = "") {
    return "/tasks/" + std::to_string(t["id"].get<int64_t>()) + rest;
  }
  json fetch(const std::string& token, const json& t) {
    // A task's day decides where it is listed; read it back from the export.
    auto all = call(token, "GET", "/export");
    // Scans the caller's whole export for a matching id. It returns null when nothing matches, so
    // an unexpected absence shows up as a failed comparison on a null field.
    for (const auto& x : all.json["tasks"])
      if (x["id"] == t["id"]) return x;
    return nullptr;
  }
  std::vector<std::string> actions(const std::string& token, const json& t) {
    std::vector<std::string> out;
    auto history = call(token, "GET", path(t, "/history"));
    // Each history entry becomes its action, followed by a space and the details only when details
    // is a string. An entry with non-string details stays bare, which is how a cleared cue reads
    // "CUE_SET".
    for (const auto& h : history.json)
      out.push_back(h["action"].get<std::string>() +
                    (h["details"].is_string() ? " " + h["details"].get<std::string>() : ""));
    return out;
  }
  static std::vector<std::string> titles(const json& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t["title"]);
    return out;
  }
  // Keeps the ids as json values in the order given. That order matters because the fresh-start
  // reply lists tasks in request order (see the "pushed", "oldest" reply).
  json ids(std::initializer_list<json> tasks) {
    json out = json::array();
    for (const auto& t : tasks) out.push_back(t["id"]);
    return out;
  }
};

// Sets up one task for each case that must be told apart: open and past, pushed and then set back
// into the past, done in the past, today, inbox, and another user's past task. Only the caller's
// open past tasks may be listed.
TEST(FreshStart, ListsOnlyTheCallersOpenPastTasksAndMovesThemToTheInboxWithoutAPush) {
  Two b;  // today is 2026-12-14
  auto old = b.task(b.ada, "oldest", "2026-12-10");
  auto mid = b.task(b.ada, "pushed", "2026-12-11");
  // The push raises migrated_count to 1. The PATCH that follows puts the task back on a past day,
  // so it is left behind again but carries a nonzero count that the fresh start must not change.
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(mid, "/migrate")).status, 200);  // → 12-15
  ASSERT_EQ(b.call(b.ada, "PATCH", Two::path(mid), {{"day", "2026-12-12"}}).status, 200);
  auto done = b.task(b.ada, "done", "2026-12-09");
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(done, "/complete")).status, 200);
  b.task(b.ada, "today", "2026-12-14");
  b.task(b.ada, "inbox", nullptr);
  auto bobs = b.task(b.bob, "bob's", "2026-12-01");

  auto left = b.call(b.ada, "GET", "/tasks/left-behind");
  ASSERT_EQ(left.status, 200);
  // Listed with the earlier day first, whatever the creation order. The done task is older still
  // but is excluded.
  EXPECT_EQ(Two::titles(left.json), (std::vector<std::string>{"oldest", "pushed"}));

  // Ids are sent newest-day first here, and the reply mirrors that order rather than the
  // listing's.
  auto r = b.call(b.ada, "POST", "/tasks/fresh-start",
                  {{"task_ids", b.ids({mid, old})}, {"mode", "inbox"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Two::titles(r.json), (std::vector<std::string>{"pushed", "oldest"}));
  for (const auto& t : r.json) {
    EXPECT_TRUE(t["day"].is_null());
    EXPECT_EQ(t["status"], "INBOX");
  }
  EXPECT_EQ(r.json[0]["migrated_count"], 1);  // unchanged: not a push
  // Moving to the inbox is recorded as a MOVED entry from the old day, not as a push.
  EXPECT_EQ(b.actions(b.ada, old).back(), "MOVED 2026-12-10 → inbox");
  // With both tasks in the inbox, nothing of the caller's is past and open any more.
  EXPECT_EQ(b.call(b.ada, "GET", "/tasks/left-behind").json, json::array());

  EXPECT_EQ(Two::titles(b.call(b.bob, "GET", "/tasks/left-behind").json),
            (std::vector<std::string>{"bob's"}));
  EXPECT_EQ(b.fetch(b.bob, bobs)["day"], "2026-12-01");
}

// Each case mixes one valid left-behind id with one that is not. The whole request must fail and
// leave the valid task untouched, which the checks after the loop confirm.
TEST(FreshStart, RefusesTheWholeRequestForAnyIdThatIsNotTheCallersLeftBehindTask) {
  Two b;
  auto mine = b.task(b.ada, "mine", "2026-12-10");
  auto future = b.task(b.ada, "future", "2026-12-20");
  auto inbox = b.task(b.ada, "inbox", nullptr);
  auto done = b.task(b.ada, "done", "2026-12-09");
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(done, "/complete")).status, 200);
  auto bobs = b.task(b.bob, "bob's", "2026-12-10");
  // The candidates are a future task, an inbox task, a done task, the other user's task, and an id
  // no task has. They all get the same 404, so a caller cannot tell another user's task from a
  // missing one.
  for (const json& other : {future, inbox, done, bobs, json{{"id", 999999}}}) {
    for (const char* mode : {"inbox", "spread"}) {
      auto r = b.call(b.ada, "POST", "/tasks/fresh-start",
                      {{"task_ids", b.ids({mine, other})}, {"mode", mode}, {"from", "2026-12-14"}});
      EXPECT_EQ(r.status, 404) << other["id"] << mode;
      EXPECT_FALSE(r.message().empty());
    }
  }
  // The valid task sent alongside every rejected request keeps its day, and its history holds only
  // the creation.
  EXPECT_EQ(b.fetch(b.ada, mine)["day"], "2026-12-10");
  EXPECT_EQ(b.fetch(b.bob, bobs)["day"], "2026-12-10");
  EXPECT_EQ(b.actions(b.ada, mine), (std::vector<std::string>{"CREATED"}));

  const json id = mine["id"];
  // These bodies are refused on shape alone, since the id used is still left behind. They are: an
  // empty list, a duplicate id, a string id, an unknown mode, spread with no from, and a from
  // whose day has one digit.
  for (const json& bad :
       {json{{"task_ids", json::array()}, {"mode", "inbox"}},
        json{{"task_ids", {id, id}}, {"mode", "inbox"}},
        json{{"task_ids", {"1"}}, {"mode", "inbox"}}, json{{"task_ids", {id}}, {"mode", "later"}},
        json{{"task_ids", {id}}, {"mode", "spread"}},
        json{{"task_ids", {id}}, {"mode", "spread"}, {"from", "2026-12-1"}}}) {
    auto r = b.call(b.ada, "POST", "/tasks/fresh-start", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_FALSE(r.message().empty());
  }
}

// A spread chosen late one evening may reach the service after midnight (sent again from a queue):
// the days it meant are now past, so it starts from today rather than being refused.
TEST(FreshStart, ASpreadFromADayNowPastStartsToday) {
  Two b;
  auto old = b.task(b.ada, "old", "2026-12-10");
  // The from given is yesterday, relative to the fixture's today. It is moved up to today, as the
  // check on the reply's day shows.
  auto r = b.call(b.ada, "POST", "/tasks/fresh-start",
                  {{"task_ids", b.ids({old})}, {"mode", "spread"}, {"from", "2026-12-13"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json[0]["day"], "2026-12-14");
  EXPECT_EQ(b.actions(b.ada, old).back(), "MOVED 2026-12-10 → 2026-12-14");
}

TEST(FreshStart, SpreadFillsDaysUpToCapacityAndPutsImportantTasksWhereASlotIsFree) {
  Two b;
  // With one important slot a day, an important task can only go to a day whose slot is still
  // free.
  ASSERT_EQ(b.call(b.ada, "PATCH", "/auth/profile", {{"important_slots", 1}}).status, 200);
  // Today already holds two tasks, one of them important, one done (a task done today used up
  // part of the day as much as an open one: capacity is counted in completions): one more fits
  // (capacity 3, as there is no history before today).
  b.task(b.ada, "today important", "2026-12-14", true);
  // Today then holds two tasks, both counted against capacity 3, so exactly one more fits today.
  auto done_today = b.task(b.ada, "today done", "2026-12-14");
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(done_today, "/complete")).status, 200);
  auto a = b.task(b.ada, "A", "2026-12-01", true);
  auto r1 = b.task(b.ada, "R1", "2026-12-02");
  auto c = b.task(b.ada, "C", "2026-12-03", true);
  auto r2 = b.task(b.ada, "R2", "2026-12-04");
  auto r3 = b.task(b.ada, "R3", "2026-12-05");
  auto bobs = b.task(b.bob, "bob's", "2026-12-01");

  // Tasks are placed in request order. A (important) finds today's slot taken, so it goes to the
  // next day. R1 fills today's last place. C finds the next day's slot taken by A and goes one day
  // further. R2 and R3 join A, bringing the next day to three.
  auto r =
      b.call(b.ada, "POST", "/tasks/fresh-start",
             {{"task_ids", b.ids({a, r1, c, r2, r3})}, {"mode", "spread"}, {"from", "2026-12-14"}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> placed;
  for (const auto& t : r.json)
    placed.push_back(t["title"].get<std::string>() + " " + t["day"].get<std::string>() +
                     (t["is_important"] ? " !" : ""));
  // A finds today's slot taken and goes to the next day with one; C to the day after that.
  EXPECT_EQ(placed, (std::vector<std::string>{"A 2026-12-15 !", "R1 2026-12-14", "C 2026-12-16 !",
                                              "R2 2026-12-15", "R3 2026-12-15"}));
  for (const auto& t : r.json) {
    EXPECT_EQ(t["migrated_count"], 0);
    EXPECT_EQ(t["status"], "TODO");
  }
  EXPECT_EQ(b.actions(b.ada, c).back(), "MOVED 2026-12-03 → 2026-12-16");
  EXPECT_EQ(b.fetch(b.bob, bobs)["day"], "2026-12-01");
}

TEST(FreshStart, CapacityIsTheMedianOfRecentDaysAndARepeatedKeyMovesNothingTwice) {
  Two b;
  // 5, 6 and 4 tasks done on three days (median 5); bob's busy day counts only for bob.
  int n = 0;
  // set_today moves the server's clock so each batch is completed on its own day. The median of 4,
  // 5 and 6 completions is 5.
  for (auto [day, count] : {std::pair{"2026-12-08", 5}, {"2026-12-09", 6}, {"2026-12-10", 4}}) {
    b.s.set_today(day);
    for (int i = 0; i < count; ++i) {
      auto t = b.task(b.ada, "done " + std::to_string(n++), day);
      ASSERT_EQ(b.call(b.ada, "POST", Two::path(t, "/complete")).status, 200);
    }
  }
  // Eight completions by the other user on one of those days would raise a shared median, but they
  // must not touch ada's capacity.
  for (int i = 0; i < 8; ++i) {
    auto t = b.task(b.bob, "bob done", "2026-12-10");
    ASSERT_EQ(b.call(b.bob, "POST", Two::path(t, "/complete")).status, 200);
  }
  b.s.set_today("2026-12-14");
  EXPECT_EQ(b.call(b.ada, "GET", "/insights/estimates").json["day_capacity"], 5);

  json left = json::array();
  // Six tasks on one past day, spread from a future day: five fill the first day to capacity 5 and
  // the sixth goes to the following day.
  for (int i = 0; i < 6; ++i) left.push_back(b.task(b.ada, "left", "2026-12-11")["id"]);
  json body = {{"task_ids", left}, {"mode", "spread"}, {"from", "2026-12-20"}};
  auto first = b.call(b.ada, "POST", "/tasks/fresh-start", body, {{"Idempotency-Key", "fs-1"}});
  ASSERT_EQ(first.status, 200) << first.body;
  std::map<std::string, int> per_day;
  for (const auto& t : first.json) ++per_day[t["day"].get<std::string>()];
  EXPECT_EQ(per_day, (std::map<std::string, int>{{"2026-12-20", 5}, {"2026-12-21", 1}}));
  // The same key with the same body returns the first reply unchanged and moves nothing again.
  auto again = b.call(b.ada, "POST", "/tasks/fresh-start", body, {{"Idempotency-Key", "fs-1"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json, first.json);
  // Without a key the request is handled anew. The tasks now sit on future days and are no longer
  // left behind, so the ids fail as not found.
  EXPECT_EQ(b.call(b.ada, "POST", "/tasks/fresh-start", body).status, 404);  // nothing left behind
}

TEST(FreshStart, SpreadEndsAtTheLastDayTheBoardHas) {
  Two b;
  ASSERT_EQ(b.call(b.ada, "PATCH", "/auth/profile", {{"important_slots", 1}}).status, 200);
  // Occupies the last day's only important slot, so no day after it can take an important task.
  b.task(b.ada, "last day's important", "9999-12-31", true);
  auto a = b.task(b.ada, "A", "2026-12-01", true);
  auto r1 = b.task(b.ada, "R1", "2026-12-02");
  auto r2 = b.task(b.ada, "R2", "2026-12-03");
  const json from_last = {{"mode", "spread"}, {"from", "9999-12-31"}};

  // No later day has a slot: A stays on the last day, as a regular task.
  json body = from_last;
  body["task_ids"] = b.ids({a});
  // A has nowhere later to go, so it stays on the last day and loses its importance. The history
  // records the move before the unmarking.
  auto r = b.call(b.ada, "POST", "/tasks/fresh-start", body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json[0]["day"], "9999-12-31");
  EXPECT_EQ(r.json[0]["is_important"], false);
  EXPECT_EQ(
      b.actions(b.ada, a),
      (std::vector<std::string>{"CREATED", "MOVED 2026-12-01 → 9999-12-31", "UNMARKED_IMPORTANT"}));

  // The day is full now (capacity 3): nothing fits, and nothing moves.
  body["task_ids"] = b.ids({r1, r2});
  // The request is refused as a whole with 409. Neither task moves, and the checks below confirm
  // r1 keeps its day and history.
  r = b.call(b.ada, "POST", "/tasks/fresh-start", body);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_FALSE(r.message().empty());
  EXPECT_EQ(b.fetch(b.ada, r1)["day"], "2026-12-02");
  EXPECT_EQ(b.actions(b.ada, r1), (std::vector<std::string>{"CREATED"}));
}

// Two fresh starts of the same tasks at once: one moves them, the other finds them gone.
TEST(FreshStart, OfTheSameTasksAtOnceMovesThemOnce) {
  Two b;
  // Each round uses twenty fresh tasks and two concurrent clients with different keys, so
  // idempotency cannot merge the two requests.
  for (int round = 0; round < 3; ++round) {
    json left = json::array();
    for (int i = 0; i < 20; ++i) left.push_back(b.task(b.ada, "left", "2026-12-11")["id"]);
    // Each thread writes only its own slot of statuses, and the joins complete before the slots
    // are read.
    int statuses[2] = {0, 0};
    std::vector<std::thread> clients;
    for (int k = 0; k < 2; ++k)
      clients.emplace_back([&, k] {
        // One client spreads and the other moves to the inbox, so whichever wins, the loser must
        // see the ids as gone.
        json body = {{"task_ids", left}, {"mode", k ? "inbox" : "spread"}, {"from", "2026-12-20"}};
        auto key = "race-" + std::to_string(round) + "-" + std::to_string(k);
        statuses[k] =
            b.call(b.ada, "POST", "/tasks/fresh-start", body, {{"Idempotency-Key", key}}).status;
      });
    for (auto& c : clients) c.join();
    std::multiset<int> got(std::begin(statuses), std::end(statuses));
    EXPECT_EQ(got, (std::multiset<int>{200, 404})) << "round " << round;
    // Two history entries means CREATED plus exactly one MOVED, so no task was moved by both
    // clients.
    for (const auto& id : left)
      EXPECT_EQ(b.actions(b.ada, json{{"id", id}}).size(), 2u) << "moved once: " << id;
  }
}

TEST(Rescue, RecordsTheChoiceAndMakesTheTaskEasier) {
  Two b;
  auto t = b.task(b.ada, "Write the report", "2026-12-14");
  auto bobs = b.task(b.bob, "bob's", "2026-12-14");

  // Choosing steps only records the choice; the reply is checked for success, and the history
  // shows no other change.
  auto steps = b.call(b.ada, "POST", Two::path(t, "/rescue"), {{"choice", "steps"}});
  ASSERT_EQ(steps.status, 200) << steps.body;
  // The tiny choice requires a title and estimate_min. The title is trimmed, and the rename is
  // recorded before the RESCUED entry.
  auto tiny = b.call(
      b.ada, "POST", Two::path(t, "/rescue"),
      {{"choice", "tiny"}, {"title", "  Just start: Write the report "}, {"estimate_min", 2}});
  ASSERT_EQ(tiny.status, 200) << tiny.body;
  EXPECT_EQ(tiny.json["title"], "Just start: Write the report");
  EXPECT_EQ(tiny.json["estimate_min"], 2);
  // Parking sends the task to the inbox with no day.
  auto parked = b.call(b.ada, "POST", Two::path(t, "/rescue"), {{"choice", "parked"}});
  ASSERT_EQ(parked.status, 200);
  EXPECT_TRUE(parked.json["day"].is_null());
  EXPECT_EQ(parked.json["status"], "INBOX");
  EXPECT_EQ(b.actions(b.ada, t), (std::vector<std::string>{"CREATED", "RESCUED steps",
                                                           "RENAMED Just start: Write the report",
                                                           "RESCUED tiny", "RESCUED parked"}));

  // Refused with 400: an unknown choice, tiny missing its title, tiny missing its estimate, and no
  // choice at all.
  for (const json& bad : {json{{"choice", "later"}}, json{{"choice", "tiny"}, {"estimate_min", 2}},
                          json{{"choice", "tiny"}, {"title", "x"}}, json::object()})
    EXPECT_EQ(b.call(b.ada, "POST", Two::path(t, "/rescue"), bad).status, 400) << bad;
  // Another user's task answers 404, the same as an unknown id.
  EXPECT_EQ(b.call(b.ada, "POST", Two::path(bobs, "/rescue"), {{"choice", "parked"}}).status, 404);

  // A done task is not stuck: it keeps its day, title and history.
  auto done = b.task(b.ada, "Done on its day", "2026-12-14");
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(done, "/complete")).status, 200);
  // Every choice is refused with 409 on a done task, including tiny, which would otherwise rename
  // it.
  for (const json& choice :
       {json{{"choice", "steps"}}, json{{"choice", "parked"}},
        json{{"choice", "tiny"}, {"title", "Just start"}, {"estimate_min", 2}}}) {
    auto r = b.call(b.ada, "POST", Two::path(done, "/rescue"), choice);
    EXPECT_EQ(r.status, 409) << choice;
    EXPECT_FALSE(r.message().empty());
  }
  EXPECT_EQ(b.fetch(b.ada, done)["day"], "2026-12-14");
  EXPECT_EQ(b.fetch(b.ada, done)["title"], "Done on its day");
  EXPECT_EQ(b.actions(b.ada, done), (std::vector<std::string>{"CREATED", "COMPLETED"}));
  EXPECT_EQ(b.fetch(b.bob, bobs)["day"], "2026-12-14");
  EXPECT_EQ(b.actions(b.bob, bobs), (std::vector<std::string>{"CREATED"}));
}

// The stuck prompt asks about pushes since the last rescue; the move count stays the fact it is.
TEST(Rescue, AnswersTheStuckPromptUntilNewPushes) {
  Two b;
  auto t = b.task(b.ada, "Write the report", "2026-12-14");
  auto bobs = b.task(b.bob, "bob's", "2026-12-14");
  // Each push must succeed. Its reply is returned but not used by the callers here.
  auto push = [&](const std::string& token, const json& task) {
    auto r = b.call(token, "POST", Two::path(task, "/migrate"));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  };
  for (int i = 0; i < 3; ++i) push(b.ada, t);
  for (int i = 0; i < 2; ++i) push(b.bob, bobs);
  // Reads both counters from the export as a pair: total pushes, then pushes since the last
  // rescue.
  auto counts = [&](const std::string& token, const json& task) {
    auto x = b.fetch(token, task);
    return std::pair{x["migrated_count"].get<int>(), x["pushes_since_rescue"].get<int>()};
  };
  EXPECT_EQ(counts(b.ada, t), std::pair(3, 3));

  // A rescue zeroes only pushes_since_rescue; migrated_count keeps its total of 3.
  auto r = b.call(b.ada, "POST", Two::path(t, "/rescue"), {{"choice", "steps"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["pushes_since_rescue"], 0);
  EXPECT_EQ(counts(b.ada, t), std::pair(3, 0));
  // One push after the rescue raises both counters by one, to 4 and 1.
  push(b.ada, t);
  EXPECT_EQ(counts(b.ada, t), std::pair(4, 1));
  // Taking back that push takes it from both counts.
  auto undo = b.call(b.ada, "POST", Two::path(t, "/migrate/undo"),
                     {{"day", "2026-12-16"}, {"position", 0}});
  // Undoing names the day and position to restore. Both counters drop, giving 3 and 0.
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(counts(b.ada, t), std::pair(3, 0));
  // The other user's two pushes stay at 2 and 2 through all of ada's pushes, rescues and undo.
  EXPECT_EQ(counts(b.bob, bobs), std::pair(2, 2));
}

TEST(StartCue, IsTrimmedBoundedRecordedAndExported) {
  Two b;
  auto t = b.task(b.ada, "Call mum", "2026-12-14");
  auto bobs = b.task(b.bob, "bob's", "2026-12-14");
  ASSERT_EQ(b.call(b.bob, "PATCH", Two::path(bobs), {{"cue", "when the kettle boils"}}).status,
            200);

  // Surrounding spaces are trimmed before the cue is stored and returned.
  auto r = b.call(b.ada, "PATCH", Two::path(t), {{"cue", "  when I finish lunch  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["cue"], "when I finish lunch");
  // 120 characters of Persian text fit (characters, not bytes); 121 do not.
  std::string persian;
  // Each "ب" is two bytes in UTF-8, so the 120-character cue is 240 bytes. The limit must count
  // characters for it to pass.
  for (int i = 0; i < 120; ++i) persian += "ب";
  EXPECT_EQ(b.call(b.ada, "PATCH", Two::path(t), {{"cue", persian}}).status, 200);
  EXPECT_EQ(b.call(b.ada, "PATCH", Two::path(t), {{"cue", persian + "ب"}}).status, 400);
  // Refused with 400: a non-string cue, and a cue sent together with a note field.
  EXPECT_EQ(b.call(b.ada, "PATCH", Two::path(t), {{"cue", 5}}).status, 400);
  EXPECT_EQ(b.call(b.ada, "PATCH", Two::path(t), {{"cue", "x"}, {"note", "y"}}).status, 400);
  // The three refused PATCHes left the 120-character cue in place.
  EXPECT_EQ(b.fetch(b.ada, t)["cue"], persian);
  EXPECT_EQ(b.actions(b.ada, t), (std::vector<std::string>{"CREATED", "CUE_SET when I finish lunch",
                                                           "CUE_SET " + persian}));

  // A cue that is blank after trimming clears the field to null. The history entry then has no
  // details and reads plain "CUE_SET".
  EXPECT_TRUE(b.call(b.ada, "PATCH", Two::path(t), {{"cue", "   "}}).json["cue"].is_null());
  EXPECT_EQ(b.actions(b.ada, t).back(), "CUE_SET");
  EXPECT_EQ(b.fetch(b.bob, bobs)["cue"], "when the kettle boils");
  // Another user's task answers 404 even to a valid cue.
  EXPECT_EQ(b.call(b.ada, "PATCH", Two::path(bobs), {{"cue", "mine now"}}).status, 404);

  // A file's cue is read by the same rule: trimmed first, then counted.
  json file = b.call(b.ada, "GET", "/export").json;
  // Ada's export holds only "Call mum", so tasks[0] is that task. Its cue is padded with three
  // spaces beyond the 120-character limit.
  file["tasks"][0]["cue"] = "  " + persian + " ";
  // The other user imports the file. The import succeeds only because the cue is trimmed before
  // its length is checked.
  auto imported = b.call(b.bob, "POST", "/import", file);
  ASSERT_EQ(imported.status, 200) << imported.body;
  std::map<std::string, json> cues;
  auto bobs_export = b.call(b.bob, "GET", "/export");
  for (const auto& x : bobs_export.json["tasks"]) cues[x["title"]] = x["cue"];
  // After the import, the other user has the imported task with the trimmed cue alongside their
  // own task, whose cue is unchanged.
  EXPECT_EQ(cues, (std::map<std::string, json>{{"Call mum", persian},
                                               {"bob's", "when the kettle boils"}}));
}

TEST(Estimates, AreMediansOfTheCallersOwnCompletedWorkWithAtLeastThreeSamples) {
  Two b;
  // With no history at all, both maps are empty, capacity defaults to 3, and there is no usual
  // day.
  auto empty = b.call(b.ada, "GET", "/insights/estimates");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json, (json{{"by_type", json::object()},
                              {"by_category", json::object()},
                              {"day_capacity", 3},
                              {"usual_day_minutes", nullptr}}));

  auto cat = b.call(b.ada, "POST", "/categories", {{"name", "Home"}, {"icon", "Home"}});
  ASSERT_EQ(cat.status, 201) << cat.body;
  const int64_t home = cat.json["id"];
  // Each task: its type, category, worked seconds (in one or two spans), whether completed.
  struct Work {
    std::string type;
    bool home;
    std::vector<int> spans;
    bool complete;
    std::string day;
  };
  // Only completed work in recent days counts. A task type or category needs at least three
  // samples before it is reported.
  const Work work[] = {
      {"CALL", true, {600}, true, "2026-12-08"},
      {"CALL", true, {300, 420}, true, "2026-12-09"},  // 12 min in two spans
      {"CALL", false, {1800}, true, "2026-12-10"},
      {"CALL", true, {10}, true, "2026-12-10"},     // a short span still counts: 1 min
      {"CALL", true, {7200}, false, "2026-12-10"},  // not completed: no sample
      {"ERRAND", false, {900}, true, "2026-12-10"},
      {"ERRAND", false, {900}, true, "2026-12-10"},   // two samples only: nothing learned
      {"SHOPPING", true, {600}, true, "2026-09-01"},  // completed too long ago
  };
  for (const auto& w : work) {
    b.s.set_today(w.day, 9);
    json more = {{"type", w.type}};
    if (w.home) more["category_id"] = home;
    auto t = b.task(b.ada, "t", w.day, false, more);
    TimePoint at = b.s.now();
    // Spans run back to back from the task's start time. The clock is set before each start and
    // after each advance, so a span lasts exactly secs.
    for (int secs : w.spans) {
      b.s.set_now(at);
      ASSERT_EQ(b.call(b.ada, "POST", Two::path(t, "/start")).status, 200);
      at += std::chrono::seconds(secs);
      b.s.set_now(at);
      ASSERT_EQ(b.call(b.ada, "POST", Two::path(t, "/stop"), json::object()).status, 200);
    }
    // The unfinished call still records its two-hour span. It gives no type or category sample,
    // but its minutes appear in that day's total.
    if (w.complete) {
      ASSERT_EQ(b.call(b.ada, "POST", Two::path(t, "/complete")).status, 200);
    }
  }
  // Bob's long calls are his own.
  b.s.set_today("2026-12-10", 9);
  // Each of the other user's calls runs three hours, then completes while its timer is still
  // running.
  for (int i = 0; i < 3; ++i) {
    auto t = b.task(b.bob, "bob", "2026-12-10", false, {{"type", "CALL"}});
    ASSERT_EQ(b.call(b.bob, "POST", Two::path(t, "/start")).status, 200);
    b.s.set_now(b.s.now() + std::chrono::hours(3));
    ASSERT_EQ(b.call(b.bob, "POST", Two::path(t, "/complete")).status, 200);
  }
  b.s.set_today("2026-12-14");
  auto r = b.call(b.ada, "GET", "/insights/estimates");
  ASSERT_EQ(r.status, 200);
  // Ada's completed CALL minutes sorted are 1, 10, 12, 30. With an even count the median is (10 +
  // 12) / 2 = 11.
  EXPECT_EQ(r.json["by_type"], (json{{"CALL", {{"minutes", 11}, {"samples", 4}}}}));  // 1,10,12,30
  // Home's completed samples are 10, 12 and 1, with the old SHOPPING task excluded, so the median
  // is 10. ERRAND never reaches three samples and is absent.
  EXPECT_EQ(r.json["by_category"],
            (json{{std::to_string(home), {{"minutes", 10}, {"samples", 3}}}}));  // 10,12,1
  // Worked a day: 12-08 10 min, 12-09 12 min, 12-10 30+0+120+15+15 min.
  EXPECT_EQ(r.json["usual_day_minutes"], 12);
  // Ada's day totals are 10, 12 and 180 minutes, and the median of three is the middle one, 12.
  EXPECT_EQ(r.json["day_capacity"], 3);
  // Completing with a running timer closes the span, so each of the other user's calls is a
  // 180-minute sample.
  EXPECT_EQ(b.call(b.bob, "GET", "/insights/estimates").json["by_type"]["CALL"]["minutes"], 180);
}

TEST(Estimates, SpansAreBoundedAtStopAndImportAndLongOnesDoNotOverflow) {
  Two b;
  b.s.set_today("2026-12-10", 9);
  const TimePoint start = b.s.now();
  // Returns the length in hours of a task's single work span, or -1 if the task or the single span
  // is missing. A duration in hours as a double makes 24.0 exactly comparable.
  auto span_hours = [&](const std::string& token, const json& t) {
    const json all = b.call(token, "GET", "/export").json;
    for (const auto& x : all["tasks"])
      if (x["id"] == t["id"]) {
        auto spans = x["work_spans"];
        EXPECT_EQ(spans.size(), 1u) << spans;
        if (spans.size() != 1) return -1.0;
        auto from = parse_iso8601(spans[0]["started_at"].get<std::string>());
        auto to = parse_iso8601(spans[0]["ended_at"].get<std::string>());
        return std::chrono::duration<double, std::ratio<3600>>(*to - *from).count();
      }
    return -1.0;
  };
  // A timer left running for 30 hours is kept as 24, whether stopped or completed.
  auto stopped = b.task(b.ada, "forgot", "2026-12-10");
  auto completed = b.task(b.ada, "forgot too", "2026-12-10");
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(stopped, "/start")).status, 200);
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(completed, "/start")).status, 200);
  // Both timers started at the same moment. Thirty hours later, one is stopped and the other
  // completed, and each span must be cut to 24 hours.
  b.s.set_now(start + std::chrono::hours(30));
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(stopped, "/stop"), json::object()).status, 200);
  ASSERT_EQ(b.call(b.ada, "POST", Two::path(completed, "/complete")).status, 200);
  EXPECT_EQ(span_hours(b.ada, stopped), 24.0);
  EXPECT_EQ(span_hours(b.ada, completed), 24.0);

  // An import names the span that is too long and brings nothing in.
  json file = b.call(b.ada, "GET", "/export").json;
  // Rewrites the first exported span to run across millennia, far beyond the 24-hour bound.
  file["tasks"][0]["work_spans"][0]["started_at"] = "0001-01-01T00:00:00.000Z";
  file["tasks"][0]["work_spans"][0]["ended_at"] = "9999-01-01T00:00:00.000Z";
  const json bobs = b.call(b.bob, "GET", "/export").json;
  // The failed import must name the span by its path in the file and state the bound. The other
  // user's export must match the snapshot taken before it, so nothing was partly imported.
  auto r = b.call(b.bob, "POST", "/import", file);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.message().find("tasks[0].work_spans[0]"), std::string::npos) << r.message();
  EXPECT_NE(r.message().find("24 hours"), std::string::npos) << r.message();
  EXPECT_EQ(b.call(b.bob, "GET", "/export").json, bobs);

  // Spans stored before the bound (millennia long) still give a sound estimate.
  const auto long_ago = TimePoint(std::chrono::milliseconds(-62135596800000));  // 0001-01-01
  // These spans go straight into the store through a write transaction, skipping the 24-hour bound
  // that the API applies.
  const auto far_on = TimePoint(std::chrono::milliseconds(253370764800000));    // 9999-01-01
  for (int i = 0; i < 3; ++i) {
    auto t = b.task(b.bob, "long", "2026-12-10", false, {{"type", "CALL"}});
    ASSERT_EQ(b.call(b.bob, "POST", Two::path(t, "/complete")).status, 200);
    b.s.store().transact(Store::Mode::write, [&](Tx& tx) {
      tx.add_work_span(t["id"].get<int64_t>(), long_ago, far_on);
      return true;
    });
  }
  r = b.call(b.bob, "GET", "/insights/estimates");
  ASSERT_EQ(r.status, 200) << r.body;
  // 315506361600000 ms / 60000 = 5258439360 minutes. That is beyond a 32-bit int, so the estimate
  // must be held in 64 bits end to end.
  const int64_t minutes = (253370764800000LL + 62135596800000LL) / 60000;
  // Three equal samples make the median the same value, and three is the minimum sample count.
  EXPECT_EQ(r.json["by_type"]["CALL"], (json{{"minutes", minutes}, {"samples", 3}}));
}

}  // namespace
}  // namespace quorvia::server::testing

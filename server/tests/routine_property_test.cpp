// Random rules and random days of finishing, skipping, moving by hand and missing, over 400
// days, against a model that knows only the contract: one open copy per routine, copies on the
// days their rule allows, "Done N of the last M" as the days went.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "domain/routines.hpp"
#include "domain/tasks.hpp"
#include "domain/week.hpp"
#include "test_server.hpp"

namespace quorvia::server {
namespace {

using testing::TempDir;

nlohmann::json random_rule(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Mostly small intervals, now and then a long one.
  int every = pick(0, 9) == 0 ? pick(5, 99) : pick(1, 3);
  switch (pick(0, 4)) {
    case 0:
      return {{"kind", "DAYS"}, {"every", every}};
    case 1: {
      std::vector<int> days;
      for (int d = 0; d < 7; ++d)
        if (pick(0, 2) == 0) days.push_back(d);
      if (days.empty()) days.push_back(pick(0, 6));
      return {{"kind", "WEEKS"}, {"every", every}, {"weekdays", days}, {"week_start", pick(0, 6)}};
    }
    case 2:
      return {{"kind", "MONTH_DAY"},
              {"every", std::min(every, 3)},
              {"day", pick(0, 6) == 0 ? -1 : pick(1, 31)},
              {"calendar", pick(0, 1) ? "jalali" : "gregorian"}};
    case 3:
      return {{"kind", "MONTH_WEEKDAY"},
              {"every", std::min(every, 3)},
              {"nth", pick(0, 4) == 0 ? -1 : pick(1, 4)},
              {"weekday", pick(0, 6)},
              {"calendar", pick(0, 1) ? "jalali" : "gregorian"}};
    default:
      return {{"kind", "AFTER_DONE"}, {"every", std::min(every, 20)}};
  }
}

struct Model {
  RepeatRule rule;
  Id open = 0;                                   // the open copy
  DayNumber open_day = 0;                        // where it is stored
  DayNumber open_due = 0;                        // the due day it was made for
  bool moved = false;                            // moved by hand since it was made
  std::vector<std::pair<DayNumber, bool>> dues;  // every copy's due day and whether finished
};

class RoutineProperty : public ::testing::Test {
 protected:
  void SetUp() override {
    store = open_store("sqlite:" + (dir.path / "p.db").string(),
                       {.connections = 1, .sqlite_synchronous_full = false});
    store->transact(Store::Mode::write, [&](Tx& tx) {
      caller.user = *tx.create_user(NewUser{"p@x.io", "", "hash", TimePoint{}});
      return true;
    });
  }

  TempDir dir;
  std::unique_ptr<Store> store;
  Caller caller;
};

// Runs one seed; answers a description of the first broken property, or "".
std::string run(Store& store, Caller& caller, uint32_t seed, int routines, int days) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const DayNumber start = *parse_day_key("2026-03-01") + pick(0, 400);
  auto at = [](DayNumber day) {
    return TimePoint(std::chrono::milliseconds(day * 86400000 + 3600000));
  };
  std::vector<Model> models;
  for (int i = 0; i < routines; ++i) {
    NewTask in;
    in.title = "routine " + std::to_string(i);
    in.repeat = random_rule(rng);
    (*in.repeat)["anchor"] = format_day_key(start);
    // The first copy on the rule's first day, as the board offers it.
    auto rule = parse_rule(*in.repeat);
    if (!rule) return "rule: " + rule.error().message;
    in.day = next_due(*rule, start - 1);
    auto made = store.write([&](Tx& tx) { return create_task(tx, caller, in, at(start)); });
    if (!made) return "create: " + made.error().message + " " + in.repeat->dump();
    Model m;
    m.rule = rule_from_text(*made->task.repeat_rule);
    m.open = made->task.id;
    m.open_day = m.open_due = *in.day;
    m.dues.push_back({*in.day, false});
    models.push_back(m);
  }
  for (DayNumber today = start; today < start + days; ++today) {
    for (auto& m : models) {
      const std::string where = "seed " + std::to_string(seed) + ", day " + format_day_key(today) +
                                ", rule " + rule_text(m.rule) + ": ";
      int action = pick(0, 9);
      if (action <= 2 || action == 3) {  // finish or skip the open copy
        bool skip = action == 3;
        NextCopy next;
        auto r = store.write([&](Tx& tx) {
          return skip ? skip_copy(tx, caller, m.open, next, at(today))
                      : complete_copy(tx, caller, m.open, next, at(today));
        });
        if (!r) return where + "finish/skip: " + r.error().message;
        if (!skip) m.dues.back().second = true;
        DayNumber expected = m.rule.kind == RepeatRule::Kind::after_done
                                 ? today + m.rule.every
                                 : *next_due(m.rule, std::max(m.open_day, today));
        auto open =
            store.read([&](Tx& tx) { return tx.find_open_copy(caller.user.id, *r->routine_id); });
        if (!open) return where + "no open copy after finishing";
        auto copy = store.read([&](Tx& tx) { return tx.find_task(caller.user.id, *open); });
        if (!copy || copy->day != expected)
          return where + "next copy on " + (copy && copy->day ? format_day_key(*copy->day) : "?") +
                 ", expected " + format_day_key(expected);
        m.open = *open;
        m.open_day = m.open_due = expected;
        m.moved = false;
        m.dues.push_back({expected, false});
      } else if (action == 4) {  // a hand move, forward or back
        DayNumber to = today + pick(-3, 10);
        auto r = store.write(
            [&](Tx& tx) { return change_task(tx, caller, m.open, SetDay{to}, at(today)); });
        if (!r) return where + "move: " + r.error().message;
        m.open_day = to;
        m.moved = true;
      }
      // Otherwise the day is missed.
    }
    // Every few days, and at the end, everything the contract promises.
    if (pick(0, 9) != 0 && today + 1 != start + days) continue;
    for (auto& m : models) {
      const std::string where = "seed " + std::to_string(seed) + ", day " + format_day_key(today) +
                                ", rule " + rule_text(m.rule) + ": ";
      auto open = store.read([&](Tx& tx) {
        auto first = tx.find_task(caller.user.id, m.open);
        // Finishing early again and again sends a copy far ahead: every day a task can have.
        std::vector<Task> all = tx.list_tasks_between(caller.user.id, 0, kLastDay);
        int n = 0;
        for (const auto& t : all)
          if (first && t.routine_id == first->routine_id && t.status != "DONE") ++n;
        return std::pair{n, first};
      });
      if (open.first != 1) return where + std::to_string(open.first) + " open copies";
      if (!open.second || open.second->day != m.open_day) return where + "the open copy moved";
      if (m.rule.kind != RepeatRule::Kind::after_done && !allows(m.rule, m.open_due))
        return where + "a copy due on a day the rule does not allow: " + format_day_key(m.open_due);
      auto summary =
          store.read([&](Tx& tx) { return routine_summary(tx, caller, m.open, at(today)); });
      if (!summary) return where + summary.error().message;
      int done = 0, of = 0;
      if (m.rule.kind == RepeatRule::Kind::after_done) {
        std::vector<bool> before;
        for (auto [due, finished] : m.dues)
          if (due < today) before.push_back(finished);
        size_t from = before.size() > kRecentDueDays ? before.size() - kRecentDueDays : 0;
        for (size_t i = from; i < before.size(); ++i) done += before[i], ++of;
      } else {
        // A due day is done when a copy made for it was finished.
        for (DayNumber due : recent_due_days(m.rule, today)) {
          ++of;
          bool finished_one = false;
          for (auto [d, finished] : m.dues) finished_one = finished_one || (d == due && finished);
          done += finished_one;
        }
      }
      if (summary->done != done || summary->of != of)
        return where + "Done " + std::to_string(summary->done) + " of " +
               std::to_string(summary->of) + ", expected " + std::to_string(done) + " of " +
               std::to_string(of);
    }
  }
  return "";
}

TEST_F(RoutineProperty, RandomRulesAndDaysKeepTheContract) {
  // Each seed draws four rules; a broken property names the seed and day to replay.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::string broken = run(*store, caller, seed, 4, 400);
    ASSERT_EQ(broken, "");
  }
}

}  // namespace
}  // namespace quorvia::server

#include "domain/relief.hpp"

#include <map>

#include "domain/insights.hpp"
#include "domain/task_rules.hpp"
#include "domain/week.hpp"

namespace quorvia::server {
using namespace task_rules;

std::vector<Task> left_behind(Tx& tx, const Caller& caller, TimePoint now) {
  return tx.list_left_behind(caller.user.id, utc_day(now), kLeftBehindLimit);
}

namespace {

// Where spreading puts tasks: day by day from the first, each up to capacity.
class Spreader {
 public:
  Spreader(Tx& tx, const User& user, DayNumber from, int capacity)
      : tx_(tx), user_(user), cursor_(from), capacity_(capacity) {}

  // The day for one task, and whether it still goes as important.
  std::pair<DayNumber, bool> place(bool important) {
    while (!has_room(cursor_)) ++cursor_;
    if (important)
      // Days past the last one have no slots to offer: near it, the task goes as regular.
      for (DayNumber d = cursor_; d < cursor_ + kImportantSearchDays && d <= kLastDay; ++d)
        if (has_room(d) && free_slots(d) > 0) return take(d, true);
    return take(cursor_, false);
  }

 private:
  int64_t& load(DayNumber d) {
    auto it = load_.find(d);
    if (it == load_.end())
      it = load_.emplace(d, tx_.list_tasks_between(user_.id, d, d).size()).first;
    return it->second;
  }
  bool has_room(DayNumber d) { return d > kLastDay || load(d) < capacity_; }
  int64_t free_slots(DayNumber d) {
    return user_.important_slots - tx_.count_open_important(user_.id, d);
  }
  std::pair<DayNumber, bool> take(DayNumber d, bool important) {
    if (d <= kLastDay) ++load(d);
    return {d, important};
  }

  Tx& tx_;
  const User& user_;
  DayNumber cursor_;
  int capacity_;
  std::map<DayNumber, int64_t> load_;
};

std::string day_or_inbox(std::optional<DayNumber> day) {
  return day ? format_day_key(*day) : std::string("inbox");
}

}  // namespace

Result<std::vector<Task>> fresh_start(Tx& tx, const Caller& caller, const FreshStart& request,
                                      TimePoint now) {
  const Id user = caller.user.id;
  const DayNumber today = utc_day(now);
  std::vector<Task> tasks;
  for (Id id : request.task_ids) {
    auto t = tx.find_task(user, id);
    if (!t || t->status != "TODO" || !t->day || *t->day >= today || is_live_copy(*t))
      return not_found("Some of these tasks are no longer left behind. Refresh and try again.");
    tasks.push_back(std::move(*t));
  }
  std::optional<Spreader> spread;
  if (request.mode == FreshStart::Mode::spread)
    spread.emplace(tx, caller.user, request.from, day_capacity(tx, caller.user, now));
  std::vector<Task> moved;
  for (Task& t : tasks) {
    const auto old_day = t.day;
    const bool was_important = t.is_important;
    if (spread) {
      auto [day, important] = spread->place(t.is_important);
      if (day > kLastDay) return conflict("These tasks would go past the last day the board has.");
      t.day = day;
      t.is_important = important;
      t.status = "TODO";
    } else {
      t.day.reset();
      t.status = "INBOX";
    }
    // Placed after the tasks the day already holds; no push is counted.
    t.position = next_position(tx, user, t.day, t.is_important);
    tx.update_task(t);
    tx.add_history(t.id, "MOVED", day_or_inbox(old_day) + " → " + day_or_inbox(t.day), now);
    if (was_important && !t.is_important)
      tx.add_history(t.id, "UNMARKED_IMPORTANT", std::nullopt, now);
    auto fresh = tx.find_task(user, t.id);
    if (!fresh) return task_not_found();
    moved.push_back(std::move(*fresh));
  }
  return moved;
}

Result<Task> rescue_task(Tx& tx, const Caller& caller, Id id, const Rescue& rescue, TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    // A done task is not stuck; parking it would take it off the day it was done on.
    if (!is_open(t)) return conflict("This task is done — reopen it before changing its plan.");
    const char* details = "steps";
    if (rescue.choice == Rescue::Choice::tiny) {
      details = "tiny";
      if (t.title != rescue.title) tx.add_history(t.id, "RENAMED", rescue.title, now);
      t.title = rescue.title;
      t.estimate_min = rescue.estimate_min;
      tx.update_task(t);
    } else if (rescue.choice == Rescue::Choice::parked) {
      details = "parked";
      if (t.day) {
        t.day.reset();
        if (is_open(t)) t.status = open_status(t);
        t.position = next_position(tx, caller.user.id, t.day, t.is_important);
        tx.update_task(t);
      }
    }
    // The rescue answers the stuck prompt: it asks again only after new pushes.
    if (t.pushes_since_rescue != 0) {
      t.pushes_since_rescue = 0;
      tx.update_task(t);
    }
    tx.add_history(t.id, "RESCUED", std::string(details), now);
    return std::nullopt;
  });
}

}  // namespace quorvia::server

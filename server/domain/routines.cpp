/*
 * Ties tasks to routines and keeps at most one open copy of each routine. set_repeat makes a
 * routine or changes its rule, with the rule stored as text by rule_text and read back by
 * rule_from_text. complete_copy and skip_copy close a copy and, in the same transaction, make the
 * next copy through next_day_of and make_next_copy. reopen_copy removes the copy that a completion
 * made, and routine_summary counts done due days against the rule's recent ones. live_routine
 * controls all of this: a routine that was not found or has ended makes the task behave as a plain
 * task.
 */
#include "domain/routines.hpp"

#include <algorithm>
#include <set>

#include "domain/tasks.hpp"
#include "domain/week.hpp"

namespace quorvia::server {
namespace {

// Milliseconds in a day, used to move a reminder's time of day onto another day.
constexpr int64_t kDayMs = 86400000;

Error not_a_routine() { return not_found("This task does not repeat."); }

// Missing rule fields take the profile's calendar and week start, and the anchor defaults to the
// given day.
RuleDefaults defaults_of(const User& user, DayNumber day) {
  return {user.calendar == "jalali", user.week_start_day, day};
}

// Next position after the last one in that day's important or ordinary list, or 0 when that list
// is empty.
int64_t position_at_end(Tx& tx, Id user, DayNumber day, bool important) {
  auto max = tx.max_position(user, day, important);
  return max ? *max + 1 : 0;
}

// The copy's routine, while it repeats.
std::optional<std::pair<Routine, RepeatRule>> live_routine(Tx& tx, const Task& t) {
  if (!t.routine_id) return std::nullopt;
  auto routine = tx.find_routine(t.user_id, *t.routine_id);
  // An ended routine counts as absent, so its copies act as plain tasks. A stored rule that cannot
  // be read throws from rule_from_text.
  if (!routine || routine->ended_at) return std::nullopt;
  return std::pair{*routine, rule_from_text(routine->rule)};
}

// The day of the copy after `from`, checked when the device chose it.
Result<DayNumber> next_day_of(const RepeatRule& rule, const Task& from, const NextCopy& next,
                              DayNumber today) {
  // A day chosen by the device is accepted only if it is today or later and the rule allows it.
  if (next.day) {
    if (*next.day < today || !allows(rule, *next.day))
      return invalid("next_day must be today or later, on a day the routine falls on.");
    return *next.day;
  }
  // after_done counts from today, the day of finishing. Other kinds count from the copy's day, or
  // from today when that day is past, so the next copy of an overdue daily copy is tomorrow.
  std::optional<DayNumber> day = rule.kind == RepeatRule::Kind::after_done
                                     ? next_due(rule, today)
                                     : next_due(rule, std::max(from.day.value_or(today), today));
  if (!day) return conflict("This routine has no day left on the board.");
  return *day;
}

// The next copy: the values of the one before (the routine changes with its copies), its steps
// unchecked, its reminder at the same time of day.
Result<Task> make_next_copy(Tx& tx, const Caller& caller, const Task& from, Id routine_id,
                            DayNumber day, const NextCopy& next, TimePoint now) {
  const Id user = caller.user.id;
  Task t;
  t.user_id = user;
  t.title = from.title;
  t.note = from.note;
  t.cue = from.cue;
  t.estimate_min = from.estimate_min;
  t.category_id = from.category_id;
  t.type = from.type;
  t.day = day;
  // Importance carries over only while the new day still has a free important slot; otherwise the
  // copy becomes ordinary.
  t.is_important =
      from.is_important && tx.count_open_important(user, day) < caller.user.important_slots;
  t.status = "TODO";
  // The position is taken after importance is decided, because each of the two lists has its own
  // positions.
  t.position = position_at_end(tx, user, day, t.is_important);
  t.created_at = now;
  t.routine_id = routine_id;
  t.routine_due = day;
  if (next.uid) t.uid = *next.uid;
  Id id = tx.insert_task(t);
  tx.add_history(id, "CREATED", std::nullopt, now);
  for (const auto& step : from.steps) tx.add_step(id, step.title, now);
  if (from.reminder) {
    int64_t ms = from.reminder->remind_at.time_since_epoch().count();
    // The time of day in UTC, kept non-negative for times before the epoch. A reminder at 1.5 days
    // after the epoch gives 12:00, which is then placed on the new day.
    int64_t time_of_day = ((ms % kDayMs) + kDayMs) % kDayMs;
    TimePoint at{std::chrono::milliseconds(day * kDayMs + time_of_day)};
    tx.set_reminder(id, TaskReminder{at, from.reminder->repeat});
  }
  // Re-reads the task to answer it as stored, with its steps and reminder.
  auto made = tx.find_task(user, id);
  if (!made) return not_found("Task not found.");
  return *made;
}

}  // namespace

// Needs both a routine id and a repeat rule on the task.
bool is_live_copy(const Task& t) { return t.routine_id && t.repeat_rule; }

Result<RepeatRule> read_rule(const nlohmann::json& v, const User& user, DayNumber day) {
  return parse_rule(v, defaults_of(user, day));
}

Result<Task> set_repeat(Tx& tx, const Caller& caller, Id task_id, const nlohmann::json& body,
                        TimePoint now) {
  const Id user = caller.user.id;
  const DayNumber today = utc_day(now);
  auto task = tx.find_task(user, task_id);
  if (!task) return not_found("Task not found.");
  // A done task is refused, and the rule's default anchor is the task's day, or today for an inbox
  // task.
  if (task->status == "DONE") return conflict("This task is done — reopen it to make it repeat.");
  auto rule = read_rule(body, caller.user, task->day.value_or(today));
  if (!rule) return rule.error();
  // A copy of a live routine only gets the new rule, and the task row is left as it is. A copy of
  // an ended routine gets a new routine.
  if (auto live = live_routine(tx, *task)) {
    tx.set_routine_rule(user, live->first.id, rule_text(*rule));
  } else {
    Routine routine{0, user, rule_text(*rule), now, std::nullopt};
    task->routine_id = tx.insert_routine(routine);
    if (!task->day) {
      task->day = today;
      task->status = "TODO";
      task->position = position_at_end(tx, user, today, task->is_important);
    }
    // routine_due records the due day this copy stands for, which the skip record and the summary
    // use.
    task->routine_due = task->day;
    tx.update_task(*task);
  }
  auto fresh = tx.find_task(user, task_id);
  if (!fresh) return not_found("Task not found.");
  return *fresh;
}

Result<Task> stop_repeat(Tx& tx, const Caller& caller, Id task_id, TimePoint now) {
  auto task = tx.find_task(caller.user.id, task_id);
  if (!task) return not_found("Task not found.");
  // Needs only a routine id, so an ended routine can be ended again.
  if (!task->routine_id) return not_a_routine();
  tx.end_routine(caller.user.id, *task->routine_id, now);
  auto fresh = tx.find_task(caller.user.id, task_id);
  if (!fresh) return not_found("Task not found.");
  return *fresh;
}

Result<Task> complete_copy(Tx& tx, const Caller& caller, Id task_id, const NextCopy& next,
                           TimePoint now) {
  const Id user = caller.user.id;
  auto task = tx.find_task(user, task_id);
  if (!task) return not_found("Task not found.");
  // Sent again: the next copy it named is there already.
  if (next.uid && tx.find_task_id(user, *next.uid)) return *task;
  // A done task, or a task of no live routine, is finished like a plain task, and no copy is made.
  auto live = task->status != "DONE" ? live_routine(tx, *task) : std::nullopt;
  if (!live) return complete_task(tx, caller, task_id, now);
  // The next day is worked out before finishing, so a bad next_day returns before the task is
  // completed.
  auto day = next_day_of(live->second, *task, next, utc_day(now));
  if (!day) return day.error();
  auto done = complete_task(tx, caller, task_id, now);
  if (!done) return done;
  // The next copy takes its values from the task as it was read before completion.
  auto made = make_next_copy(tx, caller, *task, live->first.id, *day, next, now);
  if (!made) return made.error();
  // Answers the finished task, not the new copy.
  return done;
}

Result<Task> skip_copy(Tx& tx, const Caller& caller, Id task_id, const NextCopy& next,
                       TimePoint now) {
  const Id user = caller.user.id;
  auto task = tx.find_task(user, task_id);
  // Unlike complete_copy, a next_uid that is already in use is an error here and not a repeat of
  // the same request.
  if (!task || task->status == "DONE") return not_found("This task is not a routine's open copy.");
  auto live = live_routine(tx, *task);
  if (!live) return not_found("This task is not a routine's open copy.");
  if (next.uid && tx.find_task_id(user, *next.uid))
    return invalid("next_uid already names another task.");
  auto day = next_day_of(live->second, *task, next, utc_day(now));
  if (!day) return day.error();
  // Kept as a due day not done; the copy itself leaves the board. It goes after the next copy
  // is in, so that the next copy never takes its id (SQLite reuses the highest one), and is
  // closed first, as one routine has one open copy.
  tx.add_routine_skip(user,
                      {live->first.id, task->routine_due.value_or(task->day.value_or(0)), now});
  // The due day is recorded as a skip, falling back to the copy's day and then to 0.
  Task closed = *task;
  closed.status = "DONE";
  tx.update_task(closed);
  auto made = make_next_copy(tx, caller, *task, live->first.id, *day, next, now);
  tx.delete_task(user, task_id);
  return made;
}

Result<Task> reopen_copy(Tx& tx, const Caller& caller, Id task_id, TimePoint now) {
  const Id user = caller.user.id;
  auto task = tx.find_task(user, task_id);
  if (!task) return not_found("Task not found.");
  // Only a done copy of a routine with an open copy is handled here: that open copy goes, so that
  // reopening does not leave two.
  if (task->status == "DONE" && task->routine_id) {
    if (auto open = tx.find_open_copy(user, *task->routine_id)) {
      // A routine that has ended makes no more copies, so its open copy is not removed and the
      // reopen is refused.
      if (!live_routine(tx, *task))
        return conflict("This routine has stopped and its open copy is still on the board.");
      tx.delete_task(user, *open);
    }
  }
  return uncomplete_task(tx, caller, task_id, now);
}

Result<RoutineSummary> routine_summary(Tx& tx, const Caller& caller, Id task_id, TimePoint now) {
  const Id user = caller.user.id;
  const DayNumber today = utc_day(now);
  auto task = tx.find_task(user, task_id);
  if (!task) return not_found("Task not found.");
  if (!task->routine_id) return not_a_routine();
  auto routine = tx.find_routine(user, *task->routine_id);
  if (!routine) return not_a_routine();
  RoutineSummary out;
  out.rule = rule_from_text(routine->rule);
  out.repeats = !routine->ended_at;
  // after_done has no days from the rule, so the recorded dues and skips before today make up the
  // window.
  if (out.rule.kind == RepeatRule::Kind::after_done) {
    // Its due days are its copies' (and skips'): the last ones before today.
    std::vector<RoutineDue> dues;
    for (const auto& d : tx.list_routine_dues(user, routine->id, out.rule.anchor))
      if (d.due < today) dues.push_back(d);
    // Keeps only the final 14 entries of the list.
    if (dues.size() > kRecentDueDays) dues.erase(dues.begin(), dues.end() - kRecentDueDays);
    out.of = static_cast<int>(dues.size());
    out.done = static_cast<int>(
        std::count_if(dues.begin(), dues.end(), [](const RoutineDue& d) { return d.done; }));
  } else {
    // Counts only the rule's due days; a done record on a day the rule does not allow is ignored.
    auto days = recent_due_days(out.rule, today);
    out.of = static_cast<int>(days.size());
    if (!days.empty()) {
      std::set<DayNumber> done;
      for (const auto& d : tx.list_routine_dues(user, routine->id, days.front()))
        if (d.done) done.insert(d.due);
      for (DayNumber d : days) out.done += done.count(d) ? 1 : 0;
    }
  }
  // While the routine repeats, the open copy's day is shown, and an overdue copy shows today.
  if (out.repeats)
    if (auto open = tx.find_open_copy(user, routine->id))
      if (auto copy = tx.find_task(user, *open); copy && copy->day)
        out.next_day = std::max(*copy->day, today);
  return out;
}

}  // namespace quorvia::server

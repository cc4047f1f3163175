/*
 * Carries out one caller's task operations inside a store transaction: reading a week or the
 * inbox, creating, changing, completing, moving and timing tasks, and managing their steps and
 * reminders. Tasks are looked up by the caller's user id. Steps, history and reminders are reached
 * by task id alone, after the task has been found for that user. Many edits go through with_task,
 * which loads the task, applies a lambda that writes through tx, and reads the task back as the
 * answer. undo_migrate_task relies on the latest history entry being the move it reverses.
 */
#include "domain/tasks.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "domain/insights.hpp"
#include "domain/task_rules.hpp"
#include "domain/week.hpp"

namespace quorvia::server {
using namespace task_rules;

// A slot count of 1 gives "Only 1 important slot a day — …" and 3 gives "Only 3 important slots a
// day — …".
std::string slots_full_message(int slots) {
  return "Only " + std::to_string(slots) + (slots == 1 ? " important slot" : " important slots") +
         " a day — finish or unmark one first.";
}

// With no start given, the week is the one that holds today, beginning on the user's
// week_start_day.
DayNumber week_first_day(const User& user, std::optional<DayNumber> start, DayNumber today) {
  return start ? *start : week_start_containing(today, user.week_start_day);
}

Week read_week(Tx& tx, const Caller& caller, DayNumber first, DayNumber today) {
  Week week{first, tx.list_tasks_between(caller.user.id, first, first + 6)};
  // Missed copies are only shown when today falls within the seven days being read.
  if (today < first || today > first + 6) return week;
  auto missed = tx.list_missed_copies(caller.user.id, today);
  if (missed.empty()) return week;
  // Both lists are in the board's order (day, importance, position, id): merged, each task moves
  // once.
  auto before = [](const Task& a, const Task& b) {
    return std::tie(*a.day, a.is_important, a.position, a.id) <
           std::tie(*b.day, b.is_important, b.position, b.id);
  };
  std::set<Id> ids;
  for (auto& t : missed) {
    // Each day is set to today before sorting, so the missed copies order among today's tasks
    // rather than on their old days.
    t.day = today;
    ids.insert(t.id);
  }
  std::sort(missed.begin(), missed.end(), before);
  std::vector<Task> out;
  out.reserve(week.tasks.size() + missed.size());
  auto m = missed.begin();
  for (auto& t : week.tasks) {
    // A task that is both in the week and among the missed copies is skipped here, so it appears
    // once, on today.
    if (ids.count(t.id)) continue;
    while (m != missed.end() && before(*m, t)) out.push_back(std::move(*m++));
    out.push_back(std::move(t));
  }
  // Missed copies ordered after every week task, for example when today is the last day of the
  // week, go at the end.
  for (; m != missed.end(); ++m) out.push_back(std::move(*m));
  week.tasks = std::move(out);
  return week;
}

std::vector<Task> read_inbox(Tx& tx, const Caller& caller) { return tx.list_inbox(caller.user.id); }

Result<CreatedTask> create_task(Tx& tx, const Caller& caller, const NewTask& in, TimePoint now) {
  const Id user = caller.user.id;
  // A known uid answers the task already made with created set to false, so a resent request makes
  // no second task.
  if (in.uid)
    if (auto id = tx.find_task_id(user, *in.uid)) {
      auto task = tx.find_task(user, *id);
      if (!task) return task_not_found();
      return CreatedTask{std::move(*task), false};
    }
  if (auto err = check_category(tx, user, in.category_id)) return *err;
  // A repeating task with no day will land on today's UTC day, so its slot is checked there. An
  // inbox task has no day and passes.
  if (in.is_important)
    if (auto err = check_slot(tx, caller.user,
                              in.day      ? in.day
                              : in.repeat ? std::optional(utc_day(now))
                                          : std::nullopt))
      return *err;
  Task t;
  t.user_id = user;
  t.title = in.title;
  t.day = in.day;
  t.is_important = in.is_important;
  t.type = in.type;
  t.category_id = in.category_id;
  t.status = open_status(t);
  t.position = next_position(tx, user, in.day, in.is_important);
  t.created_at = now;
  if (in.uid) t.uid = *in.uid;
  if (in.repeat) {
    if (!t.day) {
      t.day = utc_day(now);
      t.status = "TODO";
      // The first position was worked out for in.day, which was empty. The task now sits at the
      // end of today's list instead.
      t.position = next_position(tx, user, t.day, t.is_important);
    }
    // A repeat rule that does not read fails before any routine or task is written.
    auto r = read_rule(*in.repeat, caller.user, *t.day);
    if (!r) return r.error();
    t.routine_id = tx.insert_routine({0, user, rule_text(*r), now, std::nullopt});
    t.routine_due = t.day;
  }
  Id id = tx.insert_task(t);
  tx.add_history(id, "CREATED", std::nullopt, now);
  // The task is read back so the answer carries what the store filled in on insert.
  auto task = tx.find_task(user, id);
  if (!task) return task_not_found();
  return CreatedTask{std::move(*task), true};
}

Result<Id> task_id_of_uid(Tx& tx, const Caller& caller, const std::string& uid) {
  auto id = tx.find_task_id(caller.user.id, uid);
  if (!id) return task_not_found();
  return *id;
}

Result<Task> change_task(Tx& tx, const Caller& caller, Id id, const TaskChange& change,
                         TimePoint now) {
  // Setting title, note, day, importance or cue to the value it already has answers the task
  // unchanged, with no write and no history. Type, category, estimate and position always write
  // and record no history.
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    const Id user = caller.user.id;
    std::optional<std::pair<std::string, std::optional<std::string>>> history;
    if (auto* c = std::get_if<SetTitle>(&change)) {
      if (c->title == t.title) return std::nullopt;
      t.title = c->title;
      history.emplace("RENAMED", c->title);
    } else if (auto* c = std::get_if<SetNote>(&change)) {
      if (c->note == t.note) return std::nullopt;
      t.note = c->note;
      history.emplace("NOTE_UPDATED", std::nullopt);
    } else if (auto* c = std::get_if<SetDay>(&change)) {
      if (c->day == t.day) return std::nullopt;
      t.day = c->day;
      if (is_open(t)) t.status = open_status(t);
      // Positions count within a day and importance, so a task moved to another list goes to its
      // end. The same holds when importance changes.
      t.position = next_position(tx, user, t.day, t.is_important);
      history.emplace("MOVED", t.day ? std::optional(format_day_key(*t.day)) : std::nullopt);
    } else if (auto* c = std::get_if<SetImportant>(&change)) {
      if (c->important == t.is_important) return std::nullopt;
      // A slot is needed only when an open task becomes important. Unmarking never fails, and
      // check_slot passes a task with no day.
      if (c->important && is_open(t))
        if (auto err = check_slot(tx, caller.user, t.day)) return err;
      t.is_important = c->important;
      t.position = next_position(tx, user, t.day, t.is_important);
      history.emplace(c->important ? "MARKED_IMPORTANT" : "UNMARKED_IMPORTANT", std::nullopt);
    } else if (auto* c = std::get_if<SetType>(&change)) {
      t.type = c->type;
    } else if (auto* c = std::get_if<SetCategory>(&change)) {
      if (auto err = check_category(tx, user, c->category_id)) return err;
      t.category_id = c->category_id;
    } else if (auto* c = std::get_if<SetEstimate>(&change)) {
      t.estimate_min = c->minutes;
    } else if (auto* c = std::get_if<SetPosition>(&change)) {
      t.position = c->position;
    } else if (auto* c = std::get_if<SetCue>(&change)) {
      if (c->cue == t.cue) return std::nullopt;
      t.cue = c->cue;
      history.emplace("CUE_SET", c->cue);
    }
    tx.update_task(t);
    if (history) tx.add_history(t.id, history->first, history->second, now);
    return std::nullopt;
  });
}

Result<Done> delete_task(Tx& tx, const Caller& caller, Id id, TimePoint now) {
  // The open copy of a routine is the only way it comes back: deleting it stops the routine.
  auto task = tx.find_task(caller.user.id, id);
  // The routine is ended before the delete. A task that cannot be found still ends in not found,
  // from the delete's own result.
  if (task && is_live_copy(*task) && is_open(*task))
    tx.end_routine(caller.user.id, *task->routine_id, now);
  if (!tx.delete_task(caller.user.id, id)) return task_not_found();
  return Done{};
}

namespace {
// Where a span that ends at end is recorded to end: never before its start, never more than
// kMaxWorkSpan after it.
TimePoint span_end(TimePoint start, TimePoint end) {
  // A start of 10:00 with an end of 09:59 records 10:00. An end later than start plus kMaxWorkSpan
  // milliseconds records that bound.
  return std::clamp(end, start, start + std::chrono::milliseconds(kMaxWorkSpan));
}
}  // namespace

Result<Task> complete_task(Tx& tx, const Caller& caller, Id id, TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    // Completing a done task again succeeds without writing, so its first completed_at is kept.
    if (!is_open(t)) return std::nullopt;
    if (t.started_at) {
      // Completing a running task stops its timer; the span is kept like any other.
      tx.add_work_span(t.id, *t.started_at, span_end(*t.started_at, now));
      t.started_at.reset();
    }
    t.status = "DONE";
    t.completed_at = now;
    tx.update_task(t);
    tx.add_history(t.id, "COMPLETED", std::nullopt, now);
    return std::nullopt;
  });
}

Result<Task> uncomplete_task(Tx& tx, const Caller& caller, Id id, TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    if (is_open(t)) return std::nullopt;
    t.status = open_status(t);
    t.completed_at.reset();
    tx.update_task(t);
    tx.add_history(t.id, "REOPENED", std::nullopt, now);
    return std::nullopt;
  });
}

Result<Task> migrate_task(Tx& tx, const Caller& caller, Id id, TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    if (!is_open(t)) return conflict("This task is done — reopen it before moving it on.");
    if (!t.day) return conflict("Only a task planned on a day can be moved to the next day.");
    const DayNumber from = *t.day;
    DayNumber target = migration_target(from, utc_day(now));
    // kLastDay bounds the days the board can show, so a move past it is refused and nothing is
    // written.
    if (target > kLastDay) return conflict("This task is on the last day the board has.");
    t.day = target;
    t.status = "TODO";
    // A routine's copy on the next day is no push: routines never pile up.
    if (!is_live_copy(t)) {
      // Only a task that is not a live routine copy counts the move. A routine copy moves without
      // adding to its counters.
      t.migrated_count += 1;
      t.pushes_since_rescue += 1;
    }
    t.position = next_position(tx, caller.user.id, t.day, t.is_important);
    tx.update_task(t);
    // The day it left is kept with the move: an undo puts the task back there and nowhere else.
    tx.add_history(t.id, "MIGRATED", format_day_key(from) + " → " + format_day_key(*t.day), now);
    return std::nullopt;
  });
}

Result<Task> undo_migrate_task(Tx& tx, const Caller& caller, Id id, int64_t position) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    // Only the latest history entry can be undone. Any later recorded change, such as a rename or
    // another move, leaves a different entry last.
    auto history = tx.list_history(t.id);
    if (history.empty() || history.back().action != "MIGRATED" || !is_open(t) ||
        t.migrated_count < 1)
      return conflict("This move can no longer be undone.");
    // "from → to"; a move recorded with its destination alone names no day to go back to.
    const std::string details = history.back().details.value_or("");
    const auto arrow = details.find(" → ");
    auto day = arrow == std::string::npos ? std::nullopt : parse_day_key(details.substr(0, arrow));
    // Details without the arrow, or whose first part does not parse as a day key, give no day to
    // return to.
    if (!day) return conflict("This move can no longer be undone.");
    // Its slot there may have been taken since the move.
    if (t.is_important && t.day != day)
      if (auto err = check_slot(tx, caller.user, day)) return err;
    // The slot check runs only when the task is important and actually changes day, since staying
    // on its own day takes no new slot.
    t.day = *day;
    t.status = "TODO";
    t.migrated_count -= 1;
    // pushes_since_rescue is not taken below zero.
    if (t.pushes_since_rescue > 0) t.pushes_since_rescue -= 1;
    // The position comes from the caller rather than next_position, so the task can return to the
    // place it held.
    t.position = position;
    tx.update_task(t);
    // Removing the MIGRATED entry lets a second undo see an earlier move, if that move is now the
    // last entry.
    tx.delete_history_entry(t.id, history.back().id);
    return std::nullopt;
  });
}

Result<Task> start_task(Tx& tx, const Caller& caller, Id id, TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    // Starting a running timer is a no-op, checked before the done test, so started_at and
    // start_count stay as they were.
    if (t.started_at) return std::nullopt;
    if (!is_open(t)) return conflict("This task is done — reopen it before starting its timer.");
    t.started_at = now;
    t.start_count += 1;
    tx.update_task(t);
    return std::nullopt;
  });
}

Result<Task> stop_task(Tx& tx, const Caller& caller, Id id, std::optional<TimePoint> ended_at,
                       TimePoint now) {
  return with_task(tx, caller, id, [&](Tx& tx, Task& t) -> std::optional<Error> {
    if (!t.started_at) return std::nullopt;
    // Take a timer started at 10:00:40. A picked end of 10:00:00 lies before the start but within
    // its minute, so it becomes the start and gives a zero-length span. A picked end of 09:59:00
    // is still refused.
    TimePoint end = ended_at.value_or(now);
    // The end picker works in whole minutes and offers the start's own minute first, which
    // lies up to a minute before the start itself: that choice means "right at the start".
    if (end < *t.started_at && std::chrono::floor<std::chrono::minutes>(*t.started_at) <= end)
      end = *t.started_at;
    if (end < *t.started_at || end > now)
      return invalid("ended_at must lie between the start of the timer and now.");
    // The span is clamped by span_end, so a very long run records at most kMaxWorkSpan.
    tx.add_work_span(t.id, *t.started_at, span_end(*t.started_at, end));
    t.started_at.reset();
    tx.update_task(t);
    return std::nullopt;
  });
}

Result<std::vector<HistoryEntry>> task_history(Tx& tx, const Caller& caller, Id id) {
  // list_history takes only the task id, so the task is first found for this caller. The step and
  // reminder functions below do the same.
  if (!tx.find_task(caller.user.id, id)) return task_not_found();
  return tx.list_history(id);
}

Result<TaskStep> add_step(Tx& tx, const Caller& caller, Id task_id, const std::string& title,
                          TimePoint now) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  // The limit is checked against the steps already stored, so a full task refuses one more step.
  if (tx.list_steps(task_id).size() >= kMaxSteps)
    return conflict("A task can have up to " + std::to_string(kMaxSteps) + " steps.");
  return tx.add_step(task_id, title, now);
}

Result<std::vector<TaskStep>> add_ai_steps(Tx& tx, const Caller& caller, Id task_id,
                                           const std::vector<std::string>& titles, TimePoint now) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  size_t have = tx.list_steps(task_id).size();
  if (have >= kMaxSteps)
    return conflict("A task can have up to " + std::to_string(kMaxSteps) + " steps.");
  std::vector<TaskStep> added;
  // With two places left and five titles, only the first two are added and the rest are dropped.
  for (size_t i = 0; i < titles.size() && have + i < kMaxSteps; ++i)
    added.push_back(tx.add_step(task_id, titles[i], now));
  // The entry records how many steps were actually added, which can be fewer than were asked for.
  tx.add_history(task_id, "AI_BREAKDOWN", std::to_string(added.size()) + " steps", now);
  return added;
}

Result<TaskStep> change_step(Tx& tx, const Caller& caller, Id task_id, Id step_id,
                             const StepChange& change) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  auto step = tx.find_step(task_id, step_id);
  if (!step) return not_found("Step not found.");
  // Only the fields given are changed. The step is written and answered even if neither was given.
  if (change.done) step->done = *change.done;
  if (change.title) step->title = *change.title;
  tx.update_step(task_id, *step);
  return *step;
}

Result<Done> delete_step(Tx& tx, const Caller& caller, Id task_id, Id step_id) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  if (!tx.delete_step(task_id, step_id)) return not_found("Step not found.");
  return Done{};
}

int64_t count_reminders(Tx& tx, Id user) {
  // Every time the board can name; only the open tasks' reminders can still go off.
  const TimePoint first{std::chrono::milliseconds(-62135596800000)};  // 0001-01-01
  const TimePoint last{std::chrono::milliseconds(253402300799999)};   // 9999-12-31, its end
  // Asking for at most kMaxReminders + 1 is enough to tell whether the cap is reached, and it
  // bounds the read.
  return static_cast<int64_t>(
      tx.list_reminders_between(user, first, last, static_cast<int>(kMaxReminders) + 1).size());
}

std::string reminders_full_message() {
  return "You can have up to " + std::to_string(kMaxReminders) +
         " reminders on open tasks. Remove some, or finish their tasks, first.";
}

Result<std::optional<TaskReminder>> get_reminder(Tx& tx, const Caller& caller, Id task_id) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  return tx.find_reminder(task_id);
}

Result<TaskReminder> set_reminder(Tx& tx, const Caller& caller, Id task_id,
                                  const TaskReminder& reminder) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  // Replacing a task's existing reminder never hits the cap. Only a task without one is counted
  // against it.
  if (!tx.find_reminder(task_id) && count_reminders(tx, caller.user.id) >= kMaxReminders)
    return conflict(reminders_full_message());
  tx.set_reminder(task_id, reminder);
  return reminder;
}

Result<std::vector<DueReminder>> list_reminders(Tx& tx, const Caller& caller, TimePoint from,
                                                TimePoint to) {
  // from equal to to is accepted. The span is bounded by kReminderSpan, and the list by
  // kReminderListLimit.
  if (to < from) return invalid("to must not be before from.");
  if (to - from > kReminderSpan) return invalid("Ask for at most 62 days of reminders at once.");
  return tx.list_reminders_between(caller.user.id, from, to, kReminderListLimit);
}

Result<Done> delete_reminder(Tx& tx, const Caller& caller, Id task_id) {
  if (!tx.find_task(caller.user.id, task_id)) return task_not_found();
  // The store call's result is not checked, so a task with no reminder is also answered Done.
  tx.delete_reminder(task_id);
  return Done{};
}

}  // namespace quorvia::server

// Small rules the task operations share (which task is open, where a task goes in its list,
// whether a day has an important slot); for the domain's own files, not for callers.
#pragma once
#include "domain/tasks.hpp"

namespace quorvia::server::task_rules {
inline Error task_not_found() { return not_found("Task not found."); }

inline bool is_open(const Task& t) { return t.status != "DONE"; }
inline std::string open_status(const Task& t) { return t.day ? "TODO" : "INBOX"; }

inline int64_t next_position(Tx& tx, Id user, std::optional<DayNumber> day, bool important) {
  auto max = tx.max_position(user, day, important);
  return max ? *max + 1 : 0;
}

// An open important task on a day takes one of that day's slots.
inline std::optional<Error> check_slot(Tx& tx, const User& user, std::optional<DayNumber> day) {
  if (!day) return std::nullopt;
  if (tx.count_open_important(user.id, *day) >= user.important_slots)
    return conflict(slots_full_message(user.important_slots));
  return std::nullopt;
}

inline std::optional<Error> check_category(Tx& tx, Id user, std::optional<Id> category) {
  if (category && !tx.find_category(user, *category))
    return invalid("category_id: no such category.");
  return std::nullopt;
}

// Loads the caller's task, applies fn (which may fail), and answers the task as stored.
template <class F>
inline Result<Task> with_task(Tx& tx, const Caller& caller, Id id, F&& fn) {
  auto task = tx.find_task(caller.user.id, id);
  if (!task) return task_not_found();
  if (auto err = fn(tx, *task)) return *err;
  auto fresh = tx.find_task(caller.user.id, id);
  if (!fresh) return task_not_found();
  return *fresh;
}

}  // namespace quorvia::server::task_rules

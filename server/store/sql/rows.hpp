// Column lists and row readers shared by the SQL backends. A backend's statement type is the
// cursor: step() moves to the next row (running the statement first if need be), and the
// accessors (i64, i32, text, boolean, time, opt_*) read a column of the current row.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "store/records.hpp"
#include "store/sql/task_columns.hpp"

namespace quorvia::server::sql {

inline constexpr const char* kTaskJoins =
    "FROM tasks t LEFT JOIN categories c ON c.id = t.category_id "
    "LEFT JOIN task_reminders r ON r.task_id = t.id "
    "LEFT JOIN routines ro ON ro.id = t.routine_id AND ro.ended_at IS NULL ";

inline constexpr const char* kUserCols =
    "u.id, u.email, u.name, u.mobile, u.password_hash IS NOT NULL, u.important_slots, u.calendar, "
    "u.week_start_day, u.created_at, u.board_version";

// The reads of tasks: their columns with the category and reminder joined in, then a WHERE.
inline const std::string& task_select() {
  static const std::string sql = "SELECT " + task_select_columns() + " " + kTaskJoins;
  return sql;
}
// Each task with its steps, one row per step (or one row without a step): the ORDER BY must
// keep a task's rows together (…, t.id, s.position, s.id) for read_tasks_with_steps.
inline const std::string& tasks_with_steps_select() {
  static const std::string sql = "SELECT " + task_select_columns() +
                                 ", s.id, s.title, s.done, s.position " + kTaskJoins +
                                 "LEFT JOIN task_steps s ON s.task_id = t.id ";
  return sql;
}

#define QUORVIA_STEPS_OF_TASKS                                                             \
  "SELECT s.task_id, s.id, s.title, s.done, s.position FROM task_steps s JOIN tasks t ON " \
  "t.id = s.task_id "

template <class Row>
User read_user(Row& r, int at) {
  User u;
  u.id = r.i64(at);
  u.email = r.opt_text(at + 1);
  u.name = r.text(at + 2);
  u.mobile = r.opt_text(at + 3);
  u.has_password = r.boolean(at + 4);
  u.important_slots = r.i32(at + 5);
  u.calendar = r.text(at + 6);
  u.week_start_day = r.i32(at + 7);
  u.created_at = r.time(at + 8);
  u.board_version = r.i64(at + 9);
  return u;
}

// id, title, done, position from column at.
template <class Row>
TaskStep read_step(Row& r, int at) {
  return {r.i64(at), r.text(at + 1), r.boolean(at + 2), r.i64(at + 3)};
}

template <class Row>
HistoryEntry read_history(Row& r, int at) {
  return {r.i64(at), r.text(at + 1), r.opt_text(at + 2), r.time(at + 3)};
}

// task_id, user_id, title, remind_at.
template <class Row>
DueReminder read_due_reminder(Row& r) {
  return {r.i64(0), r.i64(1), r.text(2), r.time(3)};
}

// Tasks, then their steps from a second statement (QUORVIA_STEPS_OF_TASKS) whose rows come
// ordered by task. The steps statement is not run when there are no tasks.
template <class Stmt>
std::vector<Task> tasks_with_steps(Stmt& tasks, Stmt& steps) {
  std::vector<Task> out;
  std::unordered_map<Id, size_t> index;
  while (tasks.step()) {
    out.push_back(read_task(tasks));
    index.emplace(out.back().id, out.size() - 1);
  }
  if (out.empty()) return out;
  while (steps.step()) {
    auto it = index.find(steps.i64(0));
    if (it != index.end()) out[it->second].steps.push_back(read_step(steps, 1));
  }
  return out;
}

// The rows of tasks_with_steps_select(): one statement, so a read of tasks with their
// steps is one round trip to the database.
template <class Stmt>
std::vector<Task> read_tasks_with_steps(Stmt& s) {
  constexpr int kStep = kTaskSelectColumnCount;  // the first step column
  std::vector<Task> out;
  while (s.step()) {
    if (out.empty() || out.back().id != s.i64(0)) out.push_back(read_task(s));
    if (!s.is_null(kStep)) out.back().steps.push_back(read_step(s, kStep));
  }
  return out;
}

}  // namespace quorvia::server::sql

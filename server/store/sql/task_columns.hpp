// The task row's columns, each named once with the field it holds and when it is written. The
// column list of every read, the INSERT, the UPDATE, their bindings and the row reader are all
// made from this table, on both stores: a new column is one line here (and its migration).
#pragma once
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "store/records.hpp"

namespace quorvia::server::sql {

enum class Written {
  never,      // made by the database (the id)
  on_insert,  // fixed once the task exists: its owner, creation time and uid
  always,     // by the INSERT and by every UPDATE
};

template <class T>
struct TaskColumn {
  const char* name;
  T Task::*field;
  Written written;
};

inline constexpr auto kTaskColumns = std::make_tuple(
    TaskColumn<Id>{"id", &Task::id, Written::never},
    TaskColumn<Id>{"user_id", &Task::user_id, Written::on_insert},
    TaskColumn<std::string>{"title", &Task::title, Written::always},
    TaskColumn<std::optional<std::string>>{"note", &Task::note, Written::always},
    TaskColumn<std::optional<DayNumber>>{"day", &Task::day, Written::always},
    TaskColumn<bool>{"is_important", &Task::is_important, Written::always},
    TaskColumn<std::string>{"type", &Task::type, Written::always},
    TaskColumn<std::optional<Id>>{"category_id", &Task::category_id, Written::always},
    TaskColumn<std::optional<int>>{"estimate_min", &Task::estimate_min, Written::always},
    TaskColumn<std::string>{"status", &Task::status, Written::always},
    TaskColumn<int64_t>{"position", &Task::position, Written::always},
    TaskColumn<int>{"migrated_count", &Task::migrated_count, Written::always},
    TaskColumn<std::optional<TimePoint>>{"started_at", &Task::started_at, Written::always},
    TaskColumn<int>{"start_count", &Task::start_count, Written::always},
    TaskColumn<std::optional<TimePoint>>{"completed_at", &Task::completed_at, Written::always},
    TaskColumn<TimePoint>{"created_at", &Task::created_at, Written::on_insert},
    TaskColumn<std::optional<std::string>>{"cue", &Task::cue, Written::always},
    TaskColumn<std::string>{"uid", &Task::uid, Written::on_insert},
    TaskColumn<int>{"pushes_since_rescue", &Task::pushes_since_rescue, Written::always},
    TaskColumn<std::optional<Id>>{"routine_id", &Task::routine_id, Written::always},
    TaskColumn<std::optional<DayNumber>>{"routine_due", &Task::routine_due, Written::always});

inline constexpr int kTaskColumnCount = std::tuple_size_v<decltype(kTaskColumns)>;

template <class F>
void for_each_task_column(F&& fn) {
  std::apply([&](const auto&... column) { (fn(column), ...); }, kTaskColumns);
}

// "t.id, t.user_id, …", then what a read joins in: the category's name and icon, the
// reminder and the rule of a routine that still repeats, at kTaskColumnCount and on (see
// read_task).
inline const std::string& task_select_columns() {
  static const std::string cols = [] {
    std::string out;
    for_each_task_column([&](const auto& c) { out += std::string("t.") + c.name + ", "; });
    return out + "c.name, c.icon, r.remind_at, r.repeat, ro.rule";
  }();
  return cols;
}
inline constexpr int kTaskSelectColumnCount = kTaskColumnCount + 5;

inline const std::string& task_insert_sql() {
  static const std::string sql = [] {
    std::string names, values;
    int n = 0;
    for_each_task_column([&](const auto& c) {
      if (c.written == Written::never) return;
      const char* comma = n++ ? ", " : "";
      names += std::string(comma) + c.name;
      values += std::string(comma) + "$" + std::to_string(n);
    });
    return "INSERT INTO tasks (" + names + ") VALUES (" + values + ") RETURNING id";
  }();
  return sql;
}

// Every changeable column, then the id and owner that pick the row.
inline const std::string& task_update_sql() {
  static const std::string sql = [] {
    std::string sets;
    int n = 0;
    for_each_task_column([&](const auto& c) {
      if (c.written != Written::always) return;
      const char* comma = n++ ? ", " : "";
      sets += std::string(comma) + c.name + " = $" + std::to_string(n);
    });
    return "UPDATE tasks SET " + sets + " WHERE id = $" + std::to_string(n + 1) +
           " AND user_id = $" + std::to_string(n + 2);
  }();
  return sql;
}

template <class Stmt>
Stmt& bind_task_insert(Stmt& s, const Task& t) {
  for_each_task_column([&](const auto& c) {
    if (c.written != Written::never) s.bind(t.*c.field);
  });
  return s;
}

template <class Stmt>
Stmt& bind_task_update(Stmt& s, const Task& t) {
  for_each_task_column([&](const auto& c) {
    if (c.written == Written::always) s.bind(t.*c.field);
  });
  return s.bind(t.id).bind(t.user_id);
}

// One column's value in the field's own type.
template <class Row>
void read_column(Row& r, int i, int64_t& v) {
  v = r.i64(i);
}
template <class Row>
void read_column(Row& r, int i, int& v) {
  v = r.i32(i);
}
template <class Row>
void read_column(Row& r, int i, bool& v) {
  v = r.boolean(i);
}
template <class Row>
void read_column(Row& r, int i, std::string& v) {
  v = r.text(i);
}
template <class Row>
void read_column(Row& r, int i, TimePoint& v) {
  v = r.time(i);
}
template <class Row, class T>
void read_column(Row& r, int i, std::optional<T>& v) {
  if (r.is_null(i)) {
    v.reset();
  } else {
    T one{};
    read_column(r, i, one);
    v = std::move(one);
  }
}

// A row whose columns begin with task_select_columns().
template <class Row>
Task read_task(Row& r) {
  Task t;
  int i = 0;
  for_each_task_column([&](const auto& c) { read_column(r, i++, t.*c.field); });
  constexpr int kJoined = kTaskColumnCount;
  if (t.category_id && !r.is_null(kJoined))
    t.category = Category{*t.category_id, r.text(kJoined), r.text(kJoined + 1)};
  if (!r.is_null(kJoined + 2)) t.reminder = TaskReminder{r.time(kJoined + 2), r.text(kJoined + 3)};
  if (!r.is_null(kJoined + 4)) t.repeat_rule = r.text(kJoined + 4);
  return t;
}

}  // namespace quorvia::server::sql

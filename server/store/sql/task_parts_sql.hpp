// What hangs off a task: history, steps and the work timer's spans. The SQL both stores share (see
// base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "store/sql/base_tx.hpp"
#include "store/sql/rows.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt, class Base>
class TaskPartsSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  // The first half takes spans of tasks completed since then; the second takes spans started since
  // then on tasks not completed. So a task completed before since is left out whatever its spans.
  // Rows come by task id, then span start and end (columns 1, 6, 7).
  std::vector<TaskWorkSpan> list_work_spans(Id user_id, TimePoint since) override {
    lock_user(user_id);
    // Two halves that the index on (user_id, completed_at) serves: old history is never read.
    Stmt s(c_,
           "SELECT w.task_id, t.type, t.category_id, t.status, t.completed_at, w.started_at, "
           "w.ended_at FROM tasks t JOIN task_work_spans w ON w.task_id = t.id "
           "WHERE t.user_id = $1 AND t.completed_at >= $2 "
           "UNION ALL "
           "SELECT w.task_id, t.type, t.category_id, t.status, t.completed_at, w.started_at, "
           "w.ended_at FROM tasks t JOIN task_work_spans w ON w.task_id = t.id "
           "WHERE t.user_id = $1 AND t.completed_at IS NULL AND w.started_at >= $2 "
           "ORDER BY 1, 6, 7");
    s.bind(user_id).bind(since);
    std::vector<TaskWorkSpan> out;
    // category_id and completed_at may be null, so they are read with opt_i64 and opt_time.
    while (s.step())
      out.push_back(
          {s.i64(0), s.text(1), s.opt_i64(2), s.text(3), s.opt_time(4), s.time(5), s.time(6)});
    return out;
  }

  void add_history(Id task_id, const std::string& action, const std::optional<std::string>& details,
                   TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO task_history (task_id, action, details, created_at) VALUES ($1, $2, $3, "
           "$4)");
    s.bind(task_id).bind(action).bind(details).bind(now).run();
  }

  std::vector<HistoryEntry> list_history(Id task_id) override {
    Stmt s(c_,
           "SELECT id, action, details, created_at FROM task_history WHERE task_id = $1 ORDER BY "
           "id");
    s.bind(task_id);
    std::vector<HistoryEntry> out;
    while (s.step()) out.push_back(read_history(s, 0));
    return out;
  }

  // The task_id condition keeps an entry of another task from being removed; a missing entry is
  // not reported.
  void delete_history_entry(Id task_id, Id entry_id) override {
    Stmt s(c_, "DELETE FROM task_history WHERE id = $1 AND task_id = $2");
    s.bind(entry_id).bind(task_id).run();
  }

  // Grouped by task; the overall ORDER BY h.id keeps each task's entries in id order.
  std::map<Id, std::vector<HistoryEntry>> list_user_history(Id user_id) override {
    Stmt s(c_,
           "SELECT h.task_id, h.id, h.action, h.details, h.created_at FROM task_history h "
           "JOIN tasks t ON t.id = h.task_id WHERE t.user_id = $1 ORDER BY h.id");
    s.bind(user_id);
    std::map<Id, std::vector<HistoryEntry>> out;
    while (s.step()) out[s.i64(0)].push_back(read_history(s, 1));
    return out;
  }

  void add_work_span(Id task_id, TimePoint start, TimePoint end) override {
    Stmt s(c_, "INSERT INTO task_work_spans (task_id, started_at, ended_at) VALUES ($1, $2, $3)");
    s.bind(task_id).bind(start).bind(end).run();
  }

  // read_step reads four columns, so created_at is filled from column 5 here; each task's steps
  // keep the query's position, id order.
  std::map<Id, std::vector<TaskStep>> list_user_steps(Id user_id) override {
    Stmt s(c_,
           "SELECT s.task_id, s.id, s.title, s.done, s.position, s.created_at FROM task_steps s "
           "JOIN tasks t ON t.id = s.task_id WHERE t.user_id = $1 ORDER BY s.position, s.id");
    s.bind(user_id);
    std::map<Id, std::vector<TaskStep>> out;
    while (s.step()) {
      TaskStep st = read_step(s, 1);
      st.created_at = s.time(5);
      out[s.i64(0)].push_back(std::move(st));
    }
    return out;
  }

  // Spans are grouped by task, each list in id order.
  std::map<Id, std::vector<WorkSpan>> list_user_work_spans(Id user_id) override {
    Stmt s(c_,
           "SELECT w.task_id, w.started_at, w.ended_at FROM task_work_spans w "
           "JOIN tasks t ON t.id = w.task_id WHERE t.user_id = $1 ORDER BY w.id");
    s.bind(user_id);
    std::map<Id, std::vector<WorkSpan>> out;
    while (s.step()) out[s.i64(0)].push_back({s.time(1), s.time(2)});
    return out;
  }

  // Keeps the position and created_at the caller gives, unlike add_step. returned_id reads the id
  // and runs the statement to its end before refresh_search_text is called for the task.
  Id insert_step(Id task_id, const TaskStep& st) override {
    Stmt s(c_,
           "INSERT INTO task_steps (task_id, title, done, position, created_at) "
           "VALUES ($1, $2, $3, $4, $5) RETURNING id");
    s.bind(task_id).bind(st.title).bind(st.done).bind(st.position).bind(st.created_at);
    const Id id = returned_id(s);
    refresh_search_text(task_id);
    return id;
  }

  // Ordered by position, with id breaking ties.
  std::vector<TaskStep> list_steps(Id task_id) override {
    Stmt s(c_,
           "SELECT id, title, done, position FROM task_steps WHERE task_id = $1 ORDER BY "
           "position, id");
    s.bind(task_id);
    std::vector<TaskStep> out;
    while (s.step()) out.push_back(read_step(s, 0));
    return out;
  }

  // Matches a step only under the given task.
  std::optional<TaskStep> find_step(Id task_id, Id step_id) override {
    Stmt s(c_, "SELECT id, title, done, position FROM task_steps WHERE id = $1 AND task_id = $2");
    s.bind(step_id).bind(task_id);
    if (!s.step()) return std::nullopt;
    return read_step(s, 0);
  }

  // The new step goes after the last one: its position is the highest plus one, or 0 for a task
  // with none (-1 + 1). Steps at 0, 1 and 4 give 5. The returned step is read from RETURNING.
  TaskStep add_step(Id task_id, const std::string& title, TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO task_steps (task_id, title, done, position, created_at) VALUES ($1, $2, "
           "false, (SELECT coalesce(max(position), -1) + 1 FROM task_steps WHERE task_id = $1), "
           "$3) RETURNING id, position");
    s.bind(task_id).bind(title).bind(now);
    if (!s.step()) throw StoreError("adding a step answered no row");
    TaskStep st{s.i64(0), title, false, s.i64(1)};
    // Runs the statement to its end after its row was read, before the next statement.
    s.run();
    refresh_search_text(task_id);
    return st;
  }

  void update_step(Id task_id, const TaskStep& st) override {
    Stmt s(c_,
           "UPDATE task_steps SET title = $1, done = $2, position = $3 WHERE id = $4 AND task_id "
           "= $5");
    s.bind(st.title).bind(st.done).bind(st.position).bind(st.id).bind(task_id).run();
    // Both id and task_id must match, and refresh_search_text runs only when a step changed.
    if (s.changes() > 0) refresh_search_text(task_id);
  }

  bool delete_step(Id task_id, Id step_id) override {
    Stmt s(c_, "DELETE FROM task_steps WHERE id = $1 AND task_id = $2");
    s.bind(step_id).bind(task_id).run();
    // False when the step does not exist under this task; then nothing is refreshed.
    if (s.changes() == 0) return false;
    refresh_search_text(task_id);
    return true;
  }

 protected:
  using Base::c_;
  using Base::one_i64;
  using Base::refresh_search_text;
  using Base::returned_id;
};

}  // namespace quorvia::server::sql

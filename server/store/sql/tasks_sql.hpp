// The board: categories and tasks. The SQL both stores share (see base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "common/uuid.hpp"
#include "domain/search_text.hpp"
#include "store/sql/base_tx.hpp"
#include "store/sql/rows.hpp"

namespace quorvia::server::sql {

// Implements the board's store calls as SQL over the Base's connection c_. Each public method
// first calls lock_user with the owner's id, then runs statements that also filter on that id, so
// another user's row reads as absent. Stmt must bind values in $n order and read columns by index.
template <class Conn, class Stmt, class Base>
class TasksSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  // Rows come in ascending id order; an empty vector means the user has no categories.
  std::vector<Category> list_categories(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT id, name, icon, created_at FROM categories WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<Category> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.text(2), s.time(3)});
    return out;
  }

  // Reads three columns only, so the category's fourth field keeps its default. Another user's id
  // gives nullopt, as an unknown one does.
  std::optional<Category> find_category(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT id, name, icon FROM categories WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id);
    if (!s.step()) return std::nullopt;
    return Category{s.i64(0), s.text(1), s.text(2)};
  }

  int64_t count_categories(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT count(*) FROM categories WHERE user_id = $1");
    s.bind(user_id);
    return one_i64(s);
  }

  // Builds the result from the arguments plus the id from RETURNING, without reading the row back.
  Category create_category(Id user_id, const std::string& name, const std::string& icon,
                           TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO categories (user_id, name, icon, created_at) VALUES ($1, $2, $3, $4) "
           "RETURNING id");
    s.bind(user_id).bind(name).bind(icon).bind(now);
    return {returned_id(s), name, icon, now};
  }

  // True only when a row of this owner was deleted; a foreign or unknown id both give false.
  bool delete_category(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM categories WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<Task> find_task(Id user_id, Id id) override {
    lock_user(user_id);
    // Built once, on the first call, so the string and its c_str() stay put across calls. The
    // SQLite Conn needs that because it caches statements by the address of their text.
    static const std::string sql =
        tasks_with_steps_select() + "WHERE t.id = $1 AND t.user_id = $2 ORDER BY s.position, s.id";
    Stmt s(c_, sql.c_str());
    s.bind(id).bind(user_id);
    auto tasks = read_tasks_with_steps(s);
    // An empty result means no task with this id belongs to this owner.
    if (tasks.empty()) return std::nullopt;
    return std::move(tasks.front());
  }

  std::optional<Id> find_task_id(Id user_id, const std::string& uid) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT id FROM tasks WHERE user_id = $1 AND uid = $2");
    s.bind(user_id).bind(uid);
    if (!s.step()) return std::nullopt;
    return s.i64(0);
  }

  // BETWEEN includes both ends: first 10 and last 12 read days 10, 11 and 12. Within a day, tasks
  // come by is_important ascending, then position and id; steps follow by position, then id.
  std::vector<Task> list_tasks_between(Id user_id, DayNumber first, DayNumber last) override {
    lock_user(user_id);
    static const std::string sql = tasks_with_steps_select() +
                                   "WHERE t.user_id = $1 AND t.day BETWEEN $2 AND $3 "
                                   "ORDER BY t.day, t.is_important, t.position, t.id, s.position, "
                                   "s.id";
    Stmt s(c_, sql.c_str());
    s.bind(user_id).bind(first).bind(last);
    return read_tasks_with_steps(s);
  }

  // Tasks with no day, newest first; id DESC orders tasks created at the same instant.
  std::vector<Task> list_inbox(Id user_id) override {
    lock_user(user_id);
    static const std::string sql = tasks_with_steps_select() +
                                   "WHERE t.user_id = $1 AND t.day IS NULL "
                                   "ORDER BY t.created_at DESC, t.id DESC, s.position, s.id";
    Stmt s(c_, sql.c_str());
    s.bind(user_id);
    return read_tasks_with_steps(s);
  }

  // Returns open tasks dated before the given day, at most limit of them. Their steps come from a
  // second statement, ordered by task id, and tasks_with_steps puts the two together.
  std::vector<Task> list_left_behind(Id user_id, DayNumber before, int limit) override {
    lock_user(user_id);
    static const std::string sql = task_select() +
                                   "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
                                   "AND ro.id IS NULL "
                                   "ORDER BY t.day, t.is_important DESC, t.position, t.id LIMIT $3";
    Stmt tasks(c_, sql.c_str());
    tasks.bind(user_id).bind(before).bind(static_cast<int64_t>(limit));
    // QUORVIA_STEPS_OF_TASKS is joined to the following literal at compile time, so the whole text
    // is one literal with a fixed address.
    Stmt steps(c_, QUORVIA_STEPS_OF_TASKS
               "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
               "ORDER BY s.task_id, s.position, s.id");
    steps.bind(user_id).bind(before);
    return tasks_with_steps(tasks, steps);
  }

  // Returns undone copies dated before the given day whose routine has not ended, in task id
  // order.
  std::vector<Task> list_missed_copies(Id user_id, DayNumber before) override {
    lock_user(user_id);
    // From the routines, through the index of open copies: a person without routines reads
    // nothing more, one with them one row a routine.
    static const std::string sql =
        tasks_with_steps_select() +
        "WHERE t.id IN (SELECT oc.id FROM routines rw JOIN tasks oc ON "
        "oc.routine_id = rw.id WHERE rw.user_id = $1 AND rw.ended_at IS "
        "NULL AND oc.routine_id IS NOT NULL AND oc.status <> 'DONE' AND oc.day < $2) "
        "ORDER BY t.id, s.position, s.id";
    Stmt s(c_, sql.c_str());
    s.bind(user_id).bind(before);
    return read_tasks_with_steps(s);
  }

  // Completion times at or after since, oldest first; only tasks with status DONE count.
  std::vector<TimePoint> list_completions(Id user_id, TimePoint since) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT completed_at FROM tasks WHERE user_id = $1 AND status = 'DONE' AND "
           "completed_at >= $2 ORDER BY completed_at");
    s.bind(user_id).bind(since);
    std::vector<TimePoint> out;
    while (s.step()) out.push_back(s.time(0));
    return out;
  }

  // Returns the largest position in one lane (one day, or the undated inbox, split by importance),
  // or nullopt when the lane is empty, since max over no rows is NULL. The aggregate always yields
  // one row, so a single step() suffices.
  std::optional<int64_t> max_position(Id user_id, std::optional<DayNumber> day,
                                      bool important) override {
    lock_user(user_id);
    // Two statements rather than IS NOT DISTINCT FROM, which no PostgreSQL index serves.
    if (!day) {
      Stmt s(c_,
             "SELECT max(position) FROM tasks WHERE user_id = $1 AND day IS NULL AND "
             "is_important = $2");
      s.bind(user_id).bind(important).step();
      return s.opt_i64(0);
    }
    Stmt s(c_,
           "SELECT max(position) FROM tasks WHERE user_id = $1 AND day = $2 AND is_important = "
           "$3");
    s.bind(user_id).bind(*day).bind(important).step();
    return s.opt_i64(0);
  }

  // Counts important tasks of that day whose status is anything but DONE.
  int64_t count_open_important(Id user_id, DayNumber day) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT count(*) FROM tasks WHERE user_id = $1 AND day = $2 AND is_important = true "
           "AND status <> 'DONE'");
    s.bind(user_id).bind(day);
    return one_i64(s);
  }

  // Works on a copy, so an empty uid can get a fresh random one without touching the caller's
  // task. The search text is refreshed after the insert because it is read back from the stored
  // row; before it, refresh_search_text would find nothing and write nothing.
  Id insert_task(const Task& t) override {
    lock_user(t.user_id);
    Task row = t;
    if (row.uid.empty()) row.uid = random_uuid();
    Stmt s(c_, task_insert_sql().c_str());
    bind_task_insert(s, row);
    const Id id = returned_id(s);
    refresh_search_text(id);
    return id;
  }

  void update_task(const Task& t) override {
    lock_user(t.user_id);
    Stmt s(c_, task_update_sql().c_str());
    bind_task_update(s, t).run();
    // When no row changed, the search text is left as it was.
    if (s.changes() > 0) refresh_search_text(t.id);
  }

  bool delete_task(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM tasks WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::vector<Task> search_tasks(Id user_id, const std::string& query, DayNumber today,
                                 int limit) override {
    lock_user(user_id);
    // A trigram index finds nothing shorter than three characters: a shorter query reads the
    // user's rows instead, which is as cheap as reading a week of them.
    const bool indexed = code_points(query) >= 3;
    Stmt s(c_, search_sql(indexed).c_str());
    s.bind(user_id)
        .bind(search_pattern(query, indexed))
        .bind(today)
        .bind(static_cast<int64_t>(limit));
    return read_tasks_with_steps(s);
  }

  // Gives search text to up to limit tasks that lack it, across all users, with no lock_user. The
  // ids are collected before any rewrite, so the select has finished when the writes begin.
  // Returns how many it filled; fewer than limit means none were left.
  int64_t fill_missing_search_text(int limit) override {
    Stmt s(c_,
           "SELECT t.id FROM tasks t WHERE NOT EXISTS (SELECT 1 FROM task_search x WHERE "
           "x.task_id = t.id) ORDER BY t.id LIMIT $1");
    s.bind(static_cast<int64_t>(limit));
    std::vector<Id> ids;
    while (s.step()) ids.push_back(s.i64(0));
    for (Id id : ids) refresh_search_text(id);
    return static_cast<int64_t>(ids.size());
  }

  // Returns the id from RETURNING; rule and times are stored as given.
  Id insert_routine(const Routine& r) override {
    lock_user(r.user_id);
    Stmt s(c_,
           "INSERT INTO routines (user_id, rule, created_at, ended_at) VALUES ($1, $2, $3, $4) "
           "RETURNING id");
    s.bind(r.user_id).bind(r.rule).bind(r.created_at).bind(r.ended_at);
    return returned_id(s);
  }

  std::optional<Routine> find_routine(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, user_id, rule, created_at, ended_at FROM routines WHERE id = $1 AND "
           "user_id = $2");
    s.bind(id).bind(user_id);
    if (!s.step()) return std::nullopt;
    return read_routine(s);
  }

  std::vector<Routine> list_routines(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, user_id, rule, created_at, ended_at FROM routines WHERE user_id = $1 "
           "ORDER BY id");
    s.bind(user_id);
    std::vector<Routine> out;
    while (s.step()) out.push_back(read_routine(s));
    return out;
  }

  // Changes nothing, silently, when the routine is not this user's.
  void set_routine_rule(Id user_id, Id id, const std::string& rule) override {
    lock_user(user_id);
    Stmt s(c_, "UPDATE routines SET rule = $1 WHERE id = $2 AND user_id = $3");
    s.bind(rule).bind(id).bind(user_id).run();
  }

  // The ended_at IS NULL test keeps the first end time: a second call matches no row.
  void end_routine(Id user_id, Id id, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE routines SET ended_at = $1 WHERE id = $2 AND user_id = $3 AND ended_at IS "
           "NULL");
    s.bind(now).bind(id).bind(user_id).run();
  }

  // An open copy is one whose status is not DONE; returns nullopt when the routine has none for
  // this owner.
  std::optional<Id> find_open_copy(Id user_id, Id routine_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT id FROM tasks WHERE routine_id = $1 AND user_id = $2 AND status <> 'DONE'");
    s.bind(routine_id).bind(user_id);
    if (!s.step()) return std::nullopt;
    return s.i64(0);
  }

  // Inserts through a SELECT on routines, so a routine that is not this user's adds no row. The
  // CASTs give a type to parameters that stand in the select list rather than against a column.
  void add_routine_skip(Id user_id, const RoutineSkip& skip) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO routine_skips (routine_id, due_day, skipped_at) SELECT id, CAST($1 AS "
           "BIGINT), "
           "CAST($2 AS BIGINT) FROM "
           "routines WHERE id = $3 AND user_id = $4");
    s.bind(skip.due).bind(skip.skipped_at).bind(skip.routine_id).bind(user_id).run();
  }

  // Lists the routine's due days since the given day: each copy with whether it is done, and each
  // skip as not done, ordered by day. For example, copy 100 done and skip 101 give (100, true),
  // (101, false). UNION ALL keeps both entries when one day has a copy and a skip. $1 and $2 are
  // reused, but each number first appears in order, as the SQLite Conn requires.
  std::vector<RoutineDue> list_routine_dues(Id user_id, Id routine_id, DayNumber since) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT routine_due, status = 'DONE' FROM tasks WHERE routine_id = $1 AND user_id = $2 "
           "AND routine_due >= $3 UNION ALL SELECT k.due_day, false FROM routine_skips k JOIN "
           "routines ro ON ro.id = k.routine_id WHERE k.routine_id = $1 AND ro.user_id = $2 AND "
           "k.due_day >= $3 ORDER BY 1");
    s.bind(routine_id).bind(user_id).bind(since);
    std::vector<RoutineDue> out;
    while (s.step()) out.push_back({s.i64(0), s.boolean(1)});
    return out;
  }

  // Ownership is checked through the routine each skip belongs to; order is by routine, then day,
  // then id.
  std::vector<RoutineSkip> list_routine_skips(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT k.routine_id, k.due_day, k.skipped_at FROM routine_skips k JOIN routines ro "
           "ON ro.id = k.routine_id WHERE ro.user_id = $1 ORDER BY k.routine_id, k.due_day, "
           "k.id");
    s.bind(user_id);
    std::vector<RoutineSkip> out;
    while (s.step()) out.push_back({s.i64(0), s.i64(1), s.time(2)});
    return out;
  }

 protected:
  // Columns must come as id, user_id, rule, created_at, ended_at; a NULL ended_at reads as
  // nullopt.
  template <class Row>
  static Routine read_routine(Row& r) {
    return {r.i64(0), r.i64(1), r.text(2), r.time(3), r.opt_time(4)};
  }

  using Base::c_;
  using Base::one_i64;
  using Base::returned_id;

  // The dialect's search statement (made by search_select) and the form of the query it binds:
  // indexed for queries of three or more characters.
  virtual const std::string& search_sql(bool indexed) const = 0;
  virtual std::string search_pattern(const std::string& query, bool indexed) const = 0;

  // The search statement around the dialect's test of x.body against $2. The inner select ranks
  // and limits the ids; the outer one reads those tasks with their steps in the same order.
  static std::string search_select(const std::string& match) {
    // Ranking keys, best first: not done before done, dated before undated, nearest to today ($3),
    // newer, then higher id. With today 100, a task on day 98 (distance 2) comes before one on 103
    // (distance 3). The same keys apply to k inside and to t outside, so both orders agree.
    auto rank = [](const char* t) {
      const std::string p = t;
      return p + ".status = 'DONE', " + p + ".day IS NULL, abs(" + p + ".day - $3), " + p +
             ".created_at DESC, " + p + ".id DESC";
    };
    // "+t.user_id": the owner is checked, but the few ids found pick the rows (not the owner's
    // index, which would walk every task the person has).
    return tasks_with_steps_select() +
           "WHERE +t.user_id = $1 AND t.id IN (SELECT x.task_id FROM task_search x JOIN tasks k "
           "ON k.id = x.task_id WHERE x.user_id = $1 AND " +
           match + " ORDER BY " + rank("k") + " LIMIT $4) ORDER BY " + rank("t") +
           ", s.position, s.id";
  }

  // Rewrites the task's search text from its row and steps; a task that is gone has none.
  void refresh_search_text(Id task_id) {
    // The LEFT JOIN gives one row per step, or a single row with a NULL step title when there are
    // none. The task's own columns are read from the first row only.
    Stmt s(c_,
           "SELECT t.user_id, t.title, t.note, t.cue, s.title FROM tasks t LEFT JOIN task_steps s "
           "ON s.task_id = t.id WHERE t.id = $1 ORDER BY s.position, s.id");
    s.bind(task_id);
    // user_id doubles as the mark that the first row has been read.
    std::optional<Id> user_id;
    std::string body;
    while (s.step()) {
      if (!user_id) {
        user_id = s.i64(0);
        body = normalise_search_text(s.text(1));
        // Note and cue each add a newline even when NULL. So a task with a title, no note and a
        // cue gives title, two newlines, cue; each step title then follows its own newline.
        for (int col : {2, 3}) {
          body += '\n';
          if (!s.is_null(col)) body += normalise_search_text(s.text(col));
        }
      }
      if (!s.is_null(4)) {
        body += '\n';
        body += normalise_search_text(s.text(4));
      }
    }
    // No row means the task is gone, and nothing is written.
    if (!user_id) return;
    // Most writes (a move, a check-off) leave the text as it was: no index change then.
    Stmt w(c_,
           "INSERT INTO task_search (task_id, user_id, body) VALUES ($1, $2, $3) ON CONFLICT "
           "(task_id) DO UPDATE SET body = excluded.body WHERE task_search.body <> excluded.body");
    // On conflict only body changes; the stored user_id stays.
    w.bind(task_id).bind(*user_id).bind(body).run();
  }

 private:
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é" is 0xC3 0xA9 and
  // counts once.
  static std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
  }
};

}  // namespace quorvia::server::sql

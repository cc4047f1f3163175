// The store operations whose SQL is the same on SQLite and PostgreSQL, written once over a
// backend's connection and statement types. Statements use $1, $2, … (both databases read
// them; SQLite binds them by position, so each number first appears in order). What differs
// between the databases (locking, SKIP LOCKED, how a unique violation is avoided) stays in the
// backend's transaction.cpp, which derives from this class.
//
// Stmt: Stmt(Conn&, const char* sql), bind(…)/blob(…)/null() in parameter order, step() for
// rows (see rows.hpp), run() to run it to the end, changes() for the rows it changed. Statements
// are cached per connection by the address of their text: pass literals or statics only.
#pragma once
#include <map>
#include <string>

#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/sql/rows.hpp"
#include "store/store.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt>
class CommonTx : public Tx {
 public:
  explicit CommonTx(Conn& c) : c_(c) {}

  // Called before the first statement about a user in each operation that reads or writes that
  // user's rows; a backend that needs more than its database's own locking takes its lock here.
  void lock_user(Id) override {}

  int64_t count_users() override { return one_i64(Stmt(c_, "SELECT count(*) FROM users")); }

  std::optional<User> find_user(Id id) override {
    lock_user(id);
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = $1";
    Stmt s(c_, sql.c_str());
    s.bind(id);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<UserCredentials> find_user_by_email(const std::string& email) override {
    static const std::string sql = std::string("SELECT ") + kUserCols +
                                   ", u.password_hash FROM users u WHERE u.email_key = $1";
    Stmt s(c_, sql.c_str());
    s.bind(ascii_lower(email));
    if (!s.step()) return std::nullopt;
    return UserCredentials{read_user(s, 0), s.opt_text(10)};
  }

  std::optional<std::string> password_hash(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT password_hash FROM users WHERE id = $1");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    return s.opt_text(0);
  }

  std::optional<User> find_user_by_google_sub(const std::string& sub) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.google_sub = $1";
    Stmt s(c_, sql.c_str());
    s.bind(sub);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<User> create_user(const NewUser& u) override {
    // ON CONFLICT instead of a violated constraint: on PostgreSQL an error ends the transaction.
    std::optional<std::string> key;
    if (u.email) key = ascii_lower(*u.email);
    Id id = 0;
    {
      Stmt s(c_,
             "INSERT INTO users (email, email_key, name, password_hash, created_at) "
             "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING RETURNING id");
      s.bind(u.email).bind(key).bind(u.name).bind(u.password_hash).bind(u.created_at);
      if (!s.step()) return std::nullopt;
      id = s.i64(0);
    }
    return find_user(id);
  }

  void update_profile(Id user_id, const ProfileChanges& ch) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE users SET name = coalesce($1, name), important_slots = coalesce($2, "
           "important_slots), calendar = coalesce($3, calendar), week_start_day = coalesce($4, "
           "week_start_day) WHERE id = $5");
    s.bind(ch.name)
        .bind(ch.important_slots)
        .bind(ch.calendar)
        .bind(ch.week_start_day)
        .bind(user_id)
        .run();
  }

  void set_password(Id user_id, const std::string& hash,
                    const std::optional<std::string>& email) override {
    lock_user(user_id);
    if (email) {
      Stmt s(c_, "UPDATE users SET password_hash = $1, email = $2, email_key = $3 WHERE id = $4");
      s.bind(hash).bind(*email).bind(ascii_lower(*email)).bind(user_id).run();
    } else {
      Stmt s(c_, "UPDATE users SET password_hash = $1 WHERE id = $2");
      s.bind(hash).bind(user_id).run();
    }
  }

  Id create_session(Id user_id, const std::string& token_hash, const std::string& user_agent,
                    TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO sessions (user_id, token_hash, user_agent, created_at, last_seen_at) "
           "VALUES ($1, $2, $3, $4, $4) RETURNING id");
    s.bind(user_id).blob(token_hash).bind(user_agent).bind(now);
    return returned_id(s);
  }

  std::optional<SessionUser> find_session(const std::string& token_hash) override {
    static const std::string sql =
        std::string("SELECT s.id, s.user_agent, s.created_at, s.last_seen_at, ") + kUserCols +
        " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = $1";
    Stmt s(c_, sql.c_str());
    s.blob(token_hash);
    if (!s.step()) return std::nullopt;
    SessionUser out;
    out.user = read_user(s, 4);
    out.session = Session{s.i64(0), out.user.id, s.text(1), s.time(2), s.time(3)};
    return out;
  }

  void touch_session(Id session_id, TimePoint now) override {
    Stmt s(c_, "UPDATE sessions SET last_seen_at = $1 WHERE id = $2");
    s.bind(now).bind(session_id).run();
  }

  std::vector<Session> list_sessions(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, user_agent, created_at, last_seen_at FROM sessions WHERE user_id = $1 "
           "ORDER BY last_seen_at DESC, id DESC");
    s.bind(user_id);
    std::vector<Session> out;
    while (s.step()) out.push_back({s.i64(0), user_id, s.text(1), s.time(2), s.time(3)});
    return out;
  }

  bool delete_session(Id user_id, Id session_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM sessions WHERE id = $1 AND user_id = $2");
    s.bind(session_id).bind(user_id).run();
    return s.changes() > 0;
  }

  int64_t delete_other_sessions(Id user_id, Id keep_session_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM sessions WHERE user_id = $1 AND id <> $2");
    s.bind(user_id).bind(keep_session_id).run();
    return s.changes();
  }

  std::vector<Category> list_categories(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT id, name, icon, created_at FROM categories WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<Category> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.text(2), s.time(3)});
    return out;
  }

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

  Category create_category(Id user_id, const std::string& name, const std::string& icon,
                           TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO categories (user_id, name, icon, created_at) VALUES ($1, $2, $3, $4) "
           "RETURNING id");
    s.bind(user_id).bind(name).bind(icon).bind(now);
    return {returned_id(s), name, icon, now};
  }

  bool delete_category(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM categories WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<VaultConfig> find_vault(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT salt, verifier_encrypted FROM vault_configs WHERE user_id = $1");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    return VaultConfig{s.text(0), s.text(1)};
  }

  bool create_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO vault_configs (user_id, salt, verifier_encrypted, created_at, updated_at) "
           "VALUES ($1, $2, $3, $4, $4) ON CONFLICT (user_id) DO NOTHING");
    s.bind(user_id).bind(config.salt).bind(config.verifier_encrypted).bind(now).run();
    return s.changes() > 0;
  }

  void update_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE vault_configs SET salt = $1, verifier_encrypted = $2, updated_at = $3 "
           "WHERE user_id = $4");
    s.bind(config.salt).bind(config.verifier_encrypted).bind(now).bind(user_id).run();
  }

  std::vector<VaultItem> list_vault_items(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, type, title, username, url_encrypted, secret_encrypted, note_encrypted "
           "FROM vault_items WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<VaultItem> out;
    while (s.step())
      out.push_back({s.i64(0),
                     s.text(1),
                     s.text(2),
                     {s.opt_text(3), s.opt_text(4), s.text(5), s.opt_text(6)}});
    return out;
  }

  int64_t count_vault_items(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT count(*) FROM vault_items WHERE user_id = $1");
    s.bind(user_id);
    return one_i64(s);
  }

  Id insert_vault_item(Id user_id, const VaultItem& item, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO vault_items (user_id, type, title, username, url_encrypted, "
           "secret_encrypted, note_encrypted, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
           "RETURNING id");
    s.bind(user_id)
        .bind(item.type)
        .bind(item.title)
        .bind(item.sealed.username)
        .bind(item.sealed.url_encrypted)
        .bind(item.sealed.secret_encrypted)
        .bind(item.sealed.note_encrypted)
        .bind(now);
    return returned_id(s);
  }

  bool update_vault_item(Id user_id, Id id, const VaultSealed& sealed) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE vault_items SET username = $1, url_encrypted = $2, secret_encrypted = $3, "
           "note_encrypted = $4 WHERE id = $5 AND user_id = $6");
    s.bind(sealed.username)
        .bind(sealed.url_encrypted)
        .bind(sealed.secret_encrypted)
        .bind(sealed.note_encrypted)
        .bind(id)
        .bind(user_id)
        .run();
    return s.changes() > 0;
  }

  bool delete_vault_item(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM vault_items WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<Task> find_task(Id user_id, Id id) override {
    lock_user(user_id);
    static const std::string sql =
        tasks_with_steps_select() + "WHERE t.id = $1 AND t.user_id = $2 ORDER BY s.position, s.id";
    Stmt s(c_, sql.c_str());
    s.bind(id).bind(user_id);
    auto tasks = read_tasks_with_steps(s);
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

  std::vector<Task> list_inbox(Id user_id) override {
    lock_user(user_id);
    static const std::string sql = tasks_with_steps_select() +
                                   "WHERE t.user_id = $1 AND t.day IS NULL "
                                   "ORDER BY t.created_at DESC, t.id DESC, s.position, s.id";
    Stmt s(c_, sql.c_str());
    s.bind(user_id);
    return read_tasks_with_steps(s);
  }

  std::vector<Task> list_left_behind(Id user_id, DayNumber before, int limit) override {
    lock_user(user_id);
    static const std::string sql = task_select() +
                                   "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
                                   "ORDER BY t.day, t.is_important DESC, t.position, t.id LIMIT $3";
    Stmt tasks(c_, sql.c_str());
    tasks.bind(user_id).bind(before).bind(static_cast<int64_t>(limit));
    Stmt steps(c_, QUORVIA_STEPS_OF_TASKS
               "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
               "ORDER BY s.task_id, s.position, s.id");
    steps.bind(user_id).bind(before);
    return tasks_with_steps(tasks, steps);
  }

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
    while (s.step())
      out.push_back(
          {s.i64(0), s.text(1), s.opt_i64(2), s.text(3), s.opt_time(4), s.time(5), s.time(6)});
    return out;
  }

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

  int64_t count_open_important(Id user_id, DayNumber day) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT count(*) FROM tasks WHERE user_id = $1 AND day = $2 AND is_important = true "
           "AND status <> 'DONE'");
    s.bind(user_id).bind(day);
    return one_i64(s);
  }

  Id insert_task(const Task& t) override {
    lock_user(t.user_id);
    Task row = t;
    if (row.uid.empty()) row.uid = random_uuid();
    Stmt s(c_, task_insert_sql().c_str());
    bind_task_insert(s, row);
    return returned_id(s);
  }

  void update_task(const Task& t) override {
    lock_user(t.user_id);
    Stmt s(c_, task_update_sql().c_str());
    bind_task_update(s, t).run();
  }

  bool delete_task(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM tasks WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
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

  void delete_history_entry(Id task_id, Id entry_id) override {
    Stmt s(c_, "DELETE FROM task_history WHERE id = $1 AND task_id = $2");
    s.bind(entry_id).bind(task_id).run();
  }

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

  std::map<Id, std::vector<WorkSpan>> list_user_work_spans(Id user_id) override {
    Stmt s(c_,
           "SELECT w.task_id, w.started_at, w.ended_at FROM task_work_spans w "
           "JOIN tasks t ON t.id = w.task_id WHERE t.user_id = $1 ORDER BY w.id");
    s.bind(user_id);
    std::map<Id, std::vector<WorkSpan>> out;
    while (s.step()) out[s.i64(0)].push_back({s.time(1), s.time(2)});
    return out;
  }

  std::map<Id, TimePoint> list_user_reminders_sent(Id user_id) override {
    Stmt s(c_,
           "SELECT r.task_id, d.claimed_at FROM task_reminders r JOIN tasks t ON t.id = r.task_id "
           "JOIN reminder_deliveries d ON d.task_id = r.task_id AND d.remind_at = r.remind_at "
           "WHERE t.user_id = $1");
    s.bind(user_id);
    std::map<Id, TimePoint> out;
    while (s.step()) out.emplace(s.i64(0), s.time(1));
    return out;
  }

  Id insert_step(Id task_id, const TaskStep& st) override {
    Stmt s(c_,
           "INSERT INTO task_steps (task_id, title, done, position, created_at) "
           "VALUES ($1, $2, $3, $4, $5) RETURNING id");
    s.bind(task_id).bind(st.title).bind(st.done).bind(st.position).bind(st.created_at);
    return returned_id(s);
  }

  void mark_reminder_sent(Id task_id, TimePoint remind_at, TimePoint sent_at) override {
    Stmt s(c_,
           "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) VALUES ($1, $2, $3) "
           "ON CONFLICT DO NOTHING");
    s.bind(task_id).bind(remind_at).bind(sent_at).run();
  }

  std::vector<TaskStep> list_steps(Id task_id) override {
    Stmt s(c_,
           "SELECT id, title, done, position FROM task_steps WHERE task_id = $1 ORDER BY "
           "position, id");
    s.bind(task_id);
    std::vector<TaskStep> out;
    while (s.step()) out.push_back(read_step(s, 0));
    return out;
  }

  std::optional<TaskStep> find_step(Id task_id, Id step_id) override {
    Stmt s(c_, "SELECT id, title, done, position FROM task_steps WHERE id = $1 AND task_id = $2");
    s.bind(step_id).bind(task_id);
    if (!s.step()) return std::nullopt;
    return read_step(s, 0);
  }

  TaskStep add_step(Id task_id, const std::string& title, TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO task_steps (task_id, title, done, position, created_at) VALUES ($1, $2, "
           "false, (SELECT coalesce(max(position), -1) + 1 FROM task_steps WHERE task_id = $1), "
           "$3) RETURNING id, position");
    s.bind(task_id).bind(title).bind(now);
    if (!s.step()) throw StoreError("adding a step answered no row");
    TaskStep st{s.i64(0), title, false, s.i64(1)};
    s.run();
    return st;
  }

  void update_step(Id task_id, const TaskStep& st) override {
    Stmt s(c_,
           "UPDATE task_steps SET title = $1, done = $2, position = $3 WHERE id = $4 AND task_id "
           "= $5");
    s.bind(st.title).bind(st.done).bind(st.position).bind(st.id).bind(task_id).run();
  }

  bool delete_step(Id task_id, Id step_id) override {
    Stmt s(c_, "DELETE FROM task_steps WHERE id = $1 AND task_id = $2");
    s.bind(step_id).bind(task_id).run();
    return s.changes() > 0;
  }

  std::optional<StoredAnswer> find_answer(Id user_id, const std::string& key) override {
    Stmt s(c_,
           "SELECT fingerprint, status, body, created_at FROM idempotency_keys "
           "WHERE user_id = $1 AND key = $2");
    s.bind(user_id).bind(key);
    if (!s.step()) return std::nullopt;
    return StoredAnswer{s.text(0), s.i32(1), s.text(2), s.time(3)};
  }

  bool save_answer(Id user_id, const std::string& key, const StoredAnswer& a,
                   TimePoint replace_before) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO idempotency_keys (user_id, key, fingerprint, status, body, created_at) "
           "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, key) DO UPDATE SET "
           "fingerprint = excluded.fingerprint, status = excluded.status, body = excluded.body, "
           "created_at = excluded.created_at WHERE idempotency_keys.created_at < $7");
    s.bind(user_id).bind(key).bind(a.fingerprint).bind(a.status).bind(a.body).bind(a.created_at);
    s.bind(replace_before).run();
    return s.changes() > 0;
  }

  int64_t purge_answers(TimePoint before) override {
    Stmt s(c_, "DELETE FROM idempotency_keys WHERE created_at < $1");
    s.bind(before).run();
    return s.changes();
  }

  // One statement that counts and checks; the backend makes calls for one key take turns.
  bool count_attempt(const std::string& scope, const std::string& key, int max, TimePoint now,
                     TimePoint expires_at) override {
    Stmt s(c_,
           "INSERT INTO attempts (scope, key, expires_at) SELECT CAST($1 AS TEXT), CAST($2 AS "
           "TEXT), CAST($3 AS BIGINT) WHERE (SELECT count(*) FROM attempts WHERE scope = $1 AND "
           "key = $2 AND expires_at > $4) < $5");
    s.bind(scope).bind(key).bind(expires_at).bind(now).bind(max).run();
    return s.changes() > 0;
  }

  void take_back_attempt(const std::string& scope, const std::string& key) override {
    Stmt s(c_,
           "DELETE FROM attempts WHERE id = (SELECT max(id) FROM attempts WHERE scope = $1 AND "
           "key = $2)");
    s.bind(scope).bind(key).run();
  }

  int64_t purge_attempts(TimePoint now) override {
    Stmt s(c_, "DELETE FROM attempts WHERE expires_at <= $1");
    s.bind(now).run();
    return s.changes();
  }

  std::optional<TaskReminder> find_reminder(Id task_id) override {
    Stmt s(c_, "SELECT remind_at, repeat FROM task_reminders WHERE task_id = $1");
    s.bind(task_id);
    if (!s.step()) return std::nullopt;
    return TaskReminder{s.time(0), s.text(1)};
  }

  std::vector<DueReminder> list_reminders_between(Id user_id, TimePoint from, TimePoint to,
                                                  int limit) override {
    Stmt s(c_,
           "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
           "JOIN tasks t ON t.id = r.task_id WHERE t.user_id = $1 AND r.remind_at BETWEEN $2 AND "
           "$3 AND t.status <> 'DONE' ORDER BY r.remind_at, r.task_id LIMIT $4");
    s.bind(user_id).bind(from).bind(to).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) out.push_back(read_due_reminder(s));
    return out;
  }

  void set_reminder(Id task_id, const TaskReminder& r) override {
    Stmt s(c_,
           "INSERT INTO task_reminders (task_id, remind_at, repeat) VALUES ($1, $2, $3) "
           "ON CONFLICT (task_id) DO UPDATE SET remind_at = excluded.remind_at, repeat = "
           "excluded.repeat");
    s.bind(task_id).bind(r.remind_at).bind(r.repeat).run();
  }

  bool delete_reminder(Id task_id) override {
    Stmt s(c_, "DELETE FROM task_reminders WHERE task_id = $1");
    s.bind(task_id).run();
    return s.changes() > 0;
  }

  bool upsert_push_subscription(const PushSubscription& sub) override {
    Stmt s(c_,
           "INSERT INTO push_subscriptions (user_id, endpoint, p256dh, auth, created_at) "
           "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (endpoint) DO UPDATE SET p256dh = "
           "excluded.p256dh, auth = excluded.auth WHERE push_subscriptions.user_id = "
           "excluded.user_id");
    s.bind(sub.user_id).bind(sub.endpoint).bind(sub.p256dh).bind(sub.auth).bind(sub.created_at);
    s.run();
    return s.changes() > 0;
  }

  bool delete_push_subscription(Id user_id, const std::string& endpoint) override {
    Stmt s(c_, "DELETE FROM push_subscriptions WHERE user_id = $1 AND endpoint = $2");
    s.bind(user_id).bind(endpoint).run();
    return s.changes() > 0;
  }

  std::vector<PushSubscription> list_push_subscriptions(Id user_id) override {
    Stmt s(c_,
           "SELECT id, user_id, endpoint, p256dh, auth, created_at FROM push_subscriptions "
           "WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<PushSubscription> out;
    while (s.step())
      out.push_back({s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.time(5)});
    return out;
  }

  void forget_push_endpoint(const std::string& endpoint) override {
    Stmt s(c_, "DELETE FROM push_subscriptions WHERE endpoint = $1");
    s.bind(endpoint).run();
  }

  void push_delivered(Id subscription_id) override {
    Stmt s(c_, "UPDATE push_subscriptions SET failing_since = NULL WHERE id = $1");
    s.bind(subscription_id);
    s.run();
  }

  bool push_failed(Id subscription_id, TimePoint now, TimePoint remove_before) override {
    Stmt mark(c_,
              "UPDATE push_subscriptions SET failing_since = COALESCE(failing_since, $1) "
              "WHERE id = $2");
    mark.bind(now).bind(subscription_id);
    mark.run();
    Stmt gone(c_, "DELETE FROM push_subscriptions WHERE id = $1 AND failing_since < $2");
    gone.bind(subscription_id).bind(remove_before);
    gone.run();
    return gone.changes() > 0;
  }

  void queue_reminder_pushes(const DueReminder& reminder, const std::string& payload,
                             TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO pending_pushes (task_id, payload, next_attempt_at, created_at, "
           "subscription_id) SELECT $1, $2, $3, $3, id FROM push_subscriptions WHERE user_id = $4");
    s.bind(reminder.task_id).bind(payload).bind(now).bind(reminder.user_id).run();
  }

  std::vector<PendingPush> list_due_pushes(TimePoint now, int per_user, int limit) override {
    Stmt s(c_,
           "SELECT id, task_id, payload, attempts, sid, user_id, endpoint, p256dh, auth, since "
           "FROM (SELECT p.id, p.task_id, p.payload, p.attempts, p.next_attempt_at, s.id AS sid, "
           "s.user_id, s.endpoint, s.p256dh, s.auth, s.created_at AS since, row_number() OVER "
           "(PARTITION BY s.user_id ORDER BY p.next_attempt_at, p.id) AS n FROM pending_pushes p "
           "JOIN push_subscriptions s ON s.id = p.subscription_id WHERE p.next_attempt_at <= $1) "
           "due WHERE n <= $2 ORDER BY next_attempt_at, id LIMIT $3");
    s.bind(now).bind(per_user).bind(limit);
    std::vector<PendingPush> out;
    while (s.step())
      out.push_back({s.i64(0),
                     s.i64(1),
                     s.text(2),
                     static_cast<int>(s.i64(3)),
                     {s.i64(4), s.i64(5), s.text(6), s.text(7), s.text(8), s.time(9)}});
    return out;
  }

  bool claim_push(Id push_id, TimePoint now, TimePoint until) override {
    // The time is checked again in the UPDATE: at READ COMMITTED a second process that read the
    // push as due waits for the first one's claim and then finds it no longer due.
    Stmt s(c_,
           "UPDATE pending_pushes SET attempts = attempts + 1, next_attempt_at = $1 "
           "WHERE id = $2 AND next_attempt_at <= $3");
    s.bind(until).bind(push_id).bind(now).run();
    return s.changes() > 0;
  }

  void retry_push(Id push_id, TimePoint at) override {
    Stmt s(c_, "UPDATE pending_pushes SET next_attempt_at = $1 WHERE id = $2");
    s.bind(at).bind(push_id).run();
  }

  void delete_push(Id push_id) override {
    Stmt s(c_, "DELETE FROM pending_pushes WHERE id = $1");
    s.bind(push_id).run();
  }

  int64_t drop_pushes_before(TimePoint before) override {
    Stmt s(c_, "DELETE FROM pending_pushes WHERE created_at < $1");
    s.bind(before).run();
    return s.changes();
  }

 protected:
  // The id of an INSERT … RETURNING id.
  static Id returned_id(Stmt& s) {
    if (!s.step()) throw StoreError("an insert answered no id");
    Id id = s.i64(0);
    s.run();
    return id;
  }

  Conn& c_;

 private:
  static int64_t one_i64(Stmt&& s) { return one_i64(s); }
  static int64_t one_i64(Stmt& s) {
    if (!s.step()) throw StoreError("a count answered no row");
    return s.i64(0);
  }
};

}  // namespace quorvia::server::sql

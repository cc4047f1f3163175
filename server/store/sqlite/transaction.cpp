#include "store/sqlite/transaction.hpp"

#include <unordered_map>
#include <vector>

#include "common/text.hpp"

namespace quorvia::server::sqlite {
namespace {

constexpr const char* kUserCols =
    "u.id, u.email, u.name, u.mobile, u.password_hash IS NOT NULL, u.important_slots, u.calendar, "
    "u.week_start_day, u.created_at, u.board_version";

User read_user(Stmt& s, int at) {
  User u;
  u.id = s.i64(at);
  u.email = s.opt_text(at + 1);
  u.name = s.text(at + 2);
  u.mobile = s.opt_text(at + 3);
  u.has_password = s.i64(at + 4) != 0;
  u.important_slots = s.i32(at + 5);
  u.calendar = s.text(at + 6);
  u.week_start_day = s.i32(at + 7);
  u.created_at = s.time(at + 8);
  u.board_version = s.i64(at + 9);
  return u;
}

#define TASK_SELECT                                                                         \
  "SELECT t.id, t.user_id, t.title, t.note, t.day, t.is_important, t.type, t.category_id, " \
  "t.estimate_min, t.status, t.position, t.migrated_count, t.started_at, t.start_count, "   \
  "t.completed_at, "                                                                        \
  "t.created_at, t.client_op_id, c.name, c.icon, r.remind_at, r.repeat, t.cue "             \
  "FROM tasks t LEFT JOIN categories c ON c.id = t.category_id "                            \
  "LEFT JOIN task_reminders r ON r.task_id = t.id "

Task read_task(Stmt& s) {
  Task t;
  t.id = s.i64(0);
  t.user_id = s.i64(1);
  t.title = s.text(2);
  t.note = s.opt_text(3);
  t.day = s.opt_i64(4);
  t.is_important = s.i64(5) != 0;
  t.type = s.text(6);
  t.category_id = s.opt_i64(7);
  if (auto e = s.opt_i64(8)) t.estimate_min = static_cast<int>(*e);
  t.status = s.text(9);
  t.position = s.i64(10);
  t.migrated_count = s.i32(11);
  t.started_at = s.opt_time(12);
  t.start_count = s.i32(13);
  t.completed_at = s.opt_time(14);
  t.created_at = s.time(15);
  t.client_op_id = s.opt_text(16);
  if (t.category_id && !s.is_null(17))
    t.category = Category{*t.category_id, s.text(17), s.text(18)};
  if (!s.is_null(19)) t.reminder = TaskReminder{s.time(19), s.text(20)};
  t.cue = s.opt_text(21);
  return t;
}

// Reads tasks, then their steps from a second query whose rows come ordered by task.
std::vector<Task> read_tasks_with_steps(Stmt& tasks, Stmt& steps) {
  std::vector<Task> out;
  std::unordered_map<Id, size_t> index;
  while (tasks.step()) {
    out.push_back(read_task(tasks));
    index.emplace(out.back().id, out.size() - 1);
  }
  if (out.empty()) return out;
  while (steps.step()) {
    auto it = index.find(steps.i64(0));
    if (it == index.end()) continue;
    out[it->second].steps.push_back({steps.i64(1), steps.text(2), steps.i64(3) != 0, steps.i64(4)});
  }
  return out;
}

class SqliteTx final : public Tx {
 public:
  explicit SqliteTx(Conn& c) : c_(c) {}

  int64_t count_users() override {
    Stmt s(c_, "SELECT count(*) FROM users");
    s.step();
    return s.i64(0);
  }

  std::optional<User> find_user(Id id) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = ?";
    Stmt s(c_, sql.c_str());
    s.bind(id);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<UserCredentials> find_user_by_email(const std::string& email) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + ", u.password_hash FROM users u WHERE u.email_key = ?";
    Stmt s(c_, sql.c_str());
    s.bind(ascii_lower(email));
    if (!s.step()) return std::nullopt;
    return UserCredentials{read_user(s, 0), s.opt_text(10)};
  }

  std::optional<std::string> password_hash(Id user_id) override {
    Stmt s(c_, "SELECT password_hash FROM users WHERE id = ?");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    return s.opt_text(0);
  }

  std::optional<User> find_user_by_google_sub(const std::string& sub) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.google_sub = ?";
    Stmt s(c_, sql.c_str());
    s.bind(sub);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<User> create_user(const NewUser& u) override {
    Stmt s(c_,
           "INSERT INTO users (email, email_key, name, password_hash, created_at) VALUES (?, ?, ?, "
           "?, ?)");
    std::optional<std::string> key;
    if (u.email) key = ascii_lower(*u.email);
    s.bind(u.email).bind(key).bind(u.name).bind(u.password_hash).bind(u.created_at);
    if (!s.run_allowing_constraint()) return std::nullopt;
    return find_user(sqlite3_last_insert_rowid(c_.db()));
  }

  bool link_google(Id user_id, const std::string& sub) override {
    Stmt s(c_, "UPDATE users SET google_sub = ? WHERE id = ? AND google_sub IS NULL");
    s.bind(sub).bind(user_id);
    return s.run_allowing_constraint() && s.changes() > 0;
  }

  void update_profile(Id user_id, const ProfileChanges& ch) override {
    Stmt s(c_,
           "UPDATE users SET name = coalesce(?, name), important_slots = coalesce(?, "
           "important_slots), "
           "calendar = coalesce(?, calendar), week_start_day = coalesce(?, week_start_day) WHERE "
           "id = ?");
    s.bind(ch.name)
        .bind(ch.important_slots)
        .bind(ch.calendar)
        .bind(ch.week_start_day)
        .bind(user_id)
        .run();
  }

  void set_password(Id user_id, const std::string& hash,
                    const std::optional<std::string>& email) override {
    if (email) {
      Stmt s(c_, "UPDATE users SET password_hash = ?, email = ?, email_key = ? WHERE id = ?");
      s.bind(hash).bind(*email).bind(ascii_lower(*email)).bind(user_id).run();
    } else {
      Stmt s(c_, "UPDATE users SET password_hash = ? WHERE id = ?");
      s.bind(hash).bind(user_id).run();
    }
  }

  Id create_session(Id user_id, const std::string& token_hash, const std::string& user_agent,
                    TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO sessions (user_id, token_hash, user_agent, created_at, last_seen_at) "
           "VALUES (?, ?, ?, ?, ?)");
    s.bind(user_id).blob(token_hash).bind(user_agent).bind(now).bind(now).run();
    return sqlite3_last_insert_rowid(c_.db());
  }

  std::optional<SessionUser> find_session(const std::string& token_hash) override {
    static const std::string sql =
        std::string("SELECT s.id, s.user_agent, s.created_at, s.last_seen_at, ") + kUserCols +
        " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?";
    Stmt s(c_, sql.c_str());
    s.blob(token_hash);
    if (!s.step()) return std::nullopt;
    SessionUser out;
    out.user = read_user(s, 4);
    out.session = Session{s.i64(0), out.user.id, s.text(1), s.time(2), s.time(3)};
    return out;
  }

  void touch_session(Id session_id, TimePoint now) override {
    Stmt s(c_, "UPDATE sessions SET last_seen_at = ? WHERE id = ?");
    s.bind(now).bind(session_id).run();
  }

  std::vector<Session> list_sessions(Id user_id) override {
    Stmt s(c_,
           "SELECT id, user_agent, created_at, last_seen_at FROM sessions WHERE user_id = ? "
           "ORDER BY last_seen_at DESC, id DESC");
    s.bind(user_id);
    std::vector<Session> out;
    while (s.step()) out.push_back({s.i64(0), user_id, s.text(1), s.time(2), s.time(3)});
    return out;
  }

  bool delete_session(Id user_id, Id session_id) override {
    Stmt s(c_, "DELETE FROM sessions WHERE id = ? AND user_id = ?");
    s.bind(session_id).bind(user_id).run();
    return s.changes() > 0;
  }

  int64_t delete_other_sessions(Id user_id, Id keep_session_id) override {
    Stmt s(c_, "DELETE FROM sessions WHERE user_id = ? AND id <> ?");
    s.bind(user_id).bind(keep_session_id).run();
    return s.changes();
  }

  std::vector<Category> list_categories(Id user_id) override {
    Stmt s(c_, "SELECT id, name, icon FROM categories WHERE user_id = ? ORDER BY id");
    s.bind(user_id);
    std::vector<Category> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.text(2)});
    return out;
  }

  std::optional<Category> find_category(Id user_id, Id id) override {
    Stmt s(c_, "SELECT id, name, icon FROM categories WHERE id = ? AND user_id = ?");
    s.bind(id).bind(user_id);
    if (!s.step()) return std::nullopt;
    return Category{s.i64(0), s.text(1), s.text(2)};
  }

  int64_t count_categories(Id user_id) override {
    Stmt s(c_, "SELECT count(*) FROM categories WHERE user_id = ?");
    s.bind(user_id);
    s.step();
    return s.i64(0);
  }

  Category create_category(Id user_id, const std::string& name, const std::string& icon,
                           TimePoint now) override {
    Stmt s(c_, "INSERT INTO categories (user_id, name, icon, created_at) VALUES (?, ?, ?, ?)");
    s.bind(user_id).bind(name).bind(icon).bind(now).run();
    return {sqlite3_last_insert_rowid(c_.db()), name, icon};
  }

  bool delete_category(Id user_id, Id id) override {
    Stmt s(c_, "DELETE FROM categories WHERE id = ? AND user_id = ?");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<VaultConfig> find_vault(Id user_id) override {
    Stmt s(c_, "SELECT salt, verifier_encrypted FROM vault_configs WHERE user_id = ?");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    return VaultConfig{s.text(0), s.text(1)};
  }

  bool create_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO vault_configs (user_id, salt, verifier_encrypted, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id) DO NOTHING");
    s.bind(user_id).bind(config.salt).bind(config.verifier_encrypted).bind(now).bind(now).run();
    return s.changes() > 0;
  }

  void update_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    Stmt s(c_,
           "UPDATE vault_configs SET salt = ?, verifier_encrypted = ?, updated_at = ? "
           "WHERE user_id = ?");
    s.bind(config.salt).bind(config.verifier_encrypted).bind(now).bind(user_id).run();
  }

  std::vector<VaultItem> list_vault_items(Id user_id) override {
    Stmt s(c_,
           "SELECT id, type, title, username, url_encrypted, secret_encrypted, note_encrypted "
           "FROM vault_items WHERE user_id = ? ORDER BY id");
    s.bind(user_id);
    std::vector<VaultItem> out;
    while (s.step())
      out.push_back({s.i64(0),
                     s.text(1),
                     s.text(2),
                     {s.opt_text(3), s.opt_text(4), s.text(5), s.opt_text(6)}});
    return out;
  }

  Id insert_vault_item(Id user_id, const VaultItem& item, TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO vault_items (user_id, type, title, username, url_encrypted, "
           "secret_encrypted, note_encrypted, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(user_id)
        .bind(item.type)
        .bind(item.title)
        .bind(item.sealed.username)
        .bind(item.sealed.url_encrypted)
        .bind(item.sealed.secret_encrypted)
        .bind(item.sealed.note_encrypted)
        .bind(now)
        .run();
    return sqlite3_last_insert_rowid(c_.db());
  }

  bool update_vault_item(Id user_id, Id id, const VaultSealed& sealed) override {
    Stmt s(c_,
           "UPDATE vault_items SET username = ?, url_encrypted = ?, secret_encrypted = ?, "
           "note_encrypted = ? WHERE id = ? AND user_id = ?");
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
    Stmt s(c_, "DELETE FROM vault_items WHERE id = ? AND user_id = ?");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<Task> find_task(Id user_id, Id id) override {
    std::optional<Task> t;
    {
      Stmt s(c_, TASK_SELECT "WHERE t.id = ? AND t.user_id = ?");
      s.bind(id).bind(user_id);
      if (!s.step()) return std::nullopt;
      t = read_task(s);
    }
    t->steps = list_steps(id);
    return t;
  }

  std::optional<Id> find_task_by_client_op(Id user_id, const std::string& op) override {
    Stmt s(c_, "SELECT id FROM tasks WHERE user_id = ? AND client_op_id = ?");
    s.bind(user_id).bind(op);
    if (!s.step()) return std::nullopt;
    return s.i64(0);
  }

  std::vector<Task> list_tasks_between(Id user_id, DayNumber first, DayNumber last) override {
    Stmt tasks(c_, TASK_SELECT
               "WHERE t.user_id = ? AND t.day BETWEEN ? AND ? ORDER BY t.day, t.is_important, "
               "t.position, t.id");
    tasks.bind(user_id).bind(first).bind(last);
    Stmt steps(
        c_,
        "SELECT s.task_id, s.id, s.title, s.done, s.position FROM task_steps s JOIN tasks t ON "
        "t.id = s.task_id "
        "WHERE t.user_id = ? AND t.day BETWEEN ? AND ? ORDER BY s.task_id, s.position, s.id");
    steps.bind(user_id).bind(first).bind(last);
    return read_tasks_with_steps(tasks, steps);
  }

  std::vector<Task> list_inbox(Id user_id) override {
    Stmt tasks(c_, TASK_SELECT
               "WHERE t.user_id = ? AND t.day IS NULL ORDER BY t.created_at DESC, t.id DESC");
    tasks.bind(user_id);
    Stmt steps(c_,
               "SELECT s.task_id, s.id, s.title, s.done, s.position FROM task_steps s JOIN tasks t "
               "ON t.id = s.task_id "
               "WHERE t.user_id = ? AND t.day IS NULL ORDER BY s.task_id, s.position, s.id");
    steps.bind(user_id);
    return read_tasks_with_steps(tasks, steps);
  }

  std::vector<Task> list_left_behind(Id user_id, DayNumber before, int limit) override {
    Stmt tasks(c_, TASK_SELECT
               "WHERE t.user_id = ? AND t.status = 'TODO' AND t.day < ? "
               "ORDER BY t.day, t.is_important DESC, t.position, t.id LIMIT ?");
    tasks.bind(user_id).bind(before).bind(limit);
    Stmt steps(c_,
               "SELECT s.task_id, s.id, s.title, s.done, s.position FROM task_steps s JOIN tasks t "
               "ON t.id = s.task_id "
               "WHERE t.user_id = ? AND t.status = 'TODO' AND t.day < ? "
               "ORDER BY s.task_id, s.position, s.id");
    steps.bind(user_id).bind(before);
    return read_tasks_with_steps(tasks, steps);
  }

  std::vector<TimePoint> list_completions(Id user_id, TimePoint since) override {
    Stmt s(c_,
           "SELECT completed_at FROM tasks WHERE user_id = ? AND status = 'DONE' AND "
           "completed_at >= ? ORDER BY completed_at");
    s.bind(user_id).bind(since);
    std::vector<TimePoint> out;
    while (s.step()) out.push_back(s.time(0));
    return out;
  }

  std::vector<WorkSpan> list_work_spans(Id user_id, TimePoint since) override {
    Stmt s(c_,
           "SELECT w.task_id, t.type, t.category_id, t.status, t.completed_at, w.started_at, "
           "w.ended_at FROM task_work_spans w JOIN tasks t ON t.id = w.task_id "
           "WHERE t.user_id = ? AND (w.started_at >= ? OR (t.status = 'DONE' AND t.completed_at "
           ">= ?)) ORDER BY w.task_id, w.started_at, w.id");
    s.bind(user_id).bind(since).bind(since);
    std::vector<WorkSpan> out;
    while (s.step())
      out.push_back(
          {s.i64(0), s.text(1), s.opt_i64(2), s.text(3), s.opt_time(4), s.time(5), s.time(6)});
    return out;
  }

  std::optional<int64_t> max_position(Id user_id, std::optional<DayNumber> day,
                                      bool important) override {
    Stmt s(c_,
           "SELECT max(position) FROM tasks WHERE user_id = ? AND day IS ? AND is_important = ?");
    s.bind(user_id).bind(day).bind(important);
    s.step();
    return s.opt_i64(0);
  }

  int64_t count_open_important(Id user_id, DayNumber day) override {
    Stmt s(c_,
           "SELECT count(*) FROM tasks WHERE user_id = ? AND day = ? AND is_important = 1 AND "
           "status <> 'DONE'");
    s.bind(user_id).bind(day);
    s.step();
    return s.i64(0);
  }

  Id insert_task(const Task& t) override {
    Stmt s(c_,
           "INSERT INTO tasks (user_id, title, note, day, is_important, type, category_id, "
           "estimate_min, status, "
           "position, migrated_count, started_at, start_count, completed_at, created_at, "
           "client_op_id, cue) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(t.user_id)
        .bind(t.title)
        .bind(t.note)
        .bind(t.day)
        .bind(t.is_important)
        .bind(t.type)
        .bind(t.category_id);
    s.bind(t.estimate_min)
        .bind(t.status)
        .bind(t.position)
        .bind(t.migrated_count)
        .bind(t.started_at);
    s.bind(t.start_count).bind(t.completed_at).bind(t.created_at).bind(t.client_op_id).bind(t.cue);
    s.run();
    return sqlite3_last_insert_rowid(c_.db());
  }

  void update_task(const Task& t) override {
    Stmt s(c_,
           "UPDATE tasks SET title = ?, note = ?, day = ?, is_important = ?, type = ?, category_id "
           "= ?, "
           "estimate_min = ?, status = ?, position = ?, migrated_count = ?, started_at = ?, "
           "start_count = ?, "
           "completed_at = ?, cue = ? WHERE id = ? AND user_id = ?");
    s.bind(t.title).bind(t.note).bind(t.day).bind(t.is_important).bind(t.type).bind(t.category_id);
    s.bind(t.estimate_min)
        .bind(t.status)
        .bind(t.position)
        .bind(t.migrated_count)
        .bind(t.started_at);
    s.bind(t.start_count).bind(t.completed_at).bind(t.cue).bind(t.id).bind(t.user_id).run();
  }

  bool delete_task(Id user_id, Id id) override {
    Stmt s(c_, "DELETE FROM tasks WHERE id = ? AND user_id = ?");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

  void add_history(Id task_id, const std::string& action, const std::optional<std::string>& details,
                   TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO task_history (task_id, action, details, created_at) VALUES (?, ?, ?, ?)");
    s.bind(task_id).bind(action).bind(details).bind(now).run();
  }

  std::vector<HistoryEntry> list_history(Id task_id) override {
    Stmt s(
        c_,
        "SELECT id, action, details, created_at FROM task_history WHERE task_id = ? ORDER BY id");
    s.bind(task_id);
    std::vector<HistoryEntry> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.opt_text(2), s.time(3)});
    return out;
  }

  std::map<Id, std::vector<HistoryEntry>> list_user_history(Id user_id) override {
    Stmt s(c_,
           "SELECT h.task_id, h.id, h.action, h.details, h.created_at FROM task_history h "
           "JOIN tasks t ON t.id = h.task_id WHERE t.user_id = ? ORDER BY h.id");
    s.bind(user_id);
    std::map<Id, std::vector<HistoryEntry>> out;
    while (s.step()) out[s.i64(0)].push_back({s.i64(1), s.text(2), s.opt_text(3), s.time(4)});
    return out;
  }

  void add_work_span(Id task_id, TimePoint start, TimePoint end) override {
    Stmt s(c_, "INSERT INTO task_work_spans (task_id, started_at, ended_at) VALUES (?, ?, ?)");
    s.bind(task_id).bind(start).bind(end).run();
  }

  std::vector<TaskStep> list_steps(Id task_id) override {
    Stmt s(
        c_,
        "SELECT id, title, done, position FROM task_steps WHERE task_id = ? ORDER BY position, id");
    s.bind(task_id);
    std::vector<TaskStep> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.i64(2) != 0, s.i64(3)});
    return out;
  }

  std::optional<TaskStep> find_step(Id task_id, Id step_id) override {
    Stmt s(c_, "SELECT id, title, done, position FROM task_steps WHERE id = ? AND task_id = ?");
    s.bind(step_id).bind(task_id);
    if (!s.step()) return std::nullopt;
    return TaskStep{s.i64(0), s.text(1), s.i64(2) != 0, s.i64(3)};
  }

  TaskStep add_step(Id task_id, const std::string& title, TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO task_steps (task_id, title, done, position, created_at) "
           "VALUES (?, ?, 0, (SELECT coalesce(max(position), -1) + 1 FROM task_steps WHERE task_id "
           "= ?), ?) "
           "RETURNING id, position");
    s.bind(task_id).bind(title).bind(task_id).bind(now);
    s.step();
    TaskStep st{s.i64(0), title, false, s.i64(1)};
    while (s.step()) {
    }
    return st;
  }

  void update_step(Id task_id, const TaskStep& st) override {
    Stmt s(c_,
           "UPDATE task_steps SET title = ?, done = ?, position = ? WHERE id = ? AND task_id = ?");
    s.bind(st.title).bind(st.done).bind(st.position).bind(st.id).bind(task_id).run();
  }

  bool delete_step(Id task_id, Id step_id) override {
    Stmt s(c_, "DELETE FROM task_steps WHERE id = ? AND task_id = ?");
    s.bind(step_id).bind(task_id).run();
    return s.changes() > 0;
  }

  std::optional<StoredAnswer> find_answer(Id user_id, const std::string& key) override {
    Stmt s(c_,
           "SELECT fingerprint, status, body, created_at FROM idempotency_keys "
           "WHERE user_id = ? AND key = ?");
    s.bind(user_id).bind(key);
    if (!s.step()) return std::nullopt;
    return StoredAnswer{s.text(0), s.i32(1), s.text(2), s.time(3)};
  }

  bool save_answer(Id user_id, const std::string& key, const StoredAnswer& a,
                   TimePoint replace_before) override {
    Stmt s(c_,
           "INSERT INTO idempotency_keys (user_id, key, fingerprint, status, body, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, key) DO UPDATE SET "
           "fingerprint = excluded.fingerprint, status = excluded.status, body = excluded.body, "
           "created_at = excluded.created_at WHERE idempotency_keys.created_at < ?");
    s.bind(user_id).bind(key).bind(a.fingerprint).bind(a.status).bind(a.body).bind(a.created_at);
    s.bind(replace_before).run();
    return s.changes() > 0;
  }

  int64_t purge_answers(TimePoint before) override {
    Stmt s(c_, "DELETE FROM idempotency_keys WHERE created_at < ?");
    s.bind(before).run();
    return s.changes();
  }

  std::optional<TaskReminder> find_reminder(Id task_id) override {
    Stmt s(c_, "SELECT remind_at, repeat FROM task_reminders WHERE task_id = ?");
    s.bind(task_id);
    if (!s.step()) return std::nullopt;
    return TaskReminder{s.time(0), s.text(1)};
  }

  void set_reminder(Id task_id, const TaskReminder& r) override {
    Stmt s(c_,
           "INSERT INTO task_reminders (task_id, remind_at, repeat) VALUES (?, ?, ?) "
           "ON CONFLICT (task_id) DO UPDATE SET remind_at = excluded.remind_at, repeat = "
           "excluded.repeat");
    s.bind(task_id).bind(r.remind_at).bind(r.repeat).run();
  }

  bool delete_reminder(Id task_id) override {
    Stmt s(c_, "DELETE FROM task_reminders WHERE task_id = ?");
    s.bind(task_id).run();
    return s.changes() > 0;
  }

  void upsert_push_subscription(const PushSubscription& sub) override {
    Stmt s(c_,
           "INSERT INTO push_subscriptions (user_id, endpoint, p256dh, auth, created_at) "
           "VALUES (?, ?, ?, ?, ?) ON CONFLICT (endpoint) DO UPDATE SET user_id = "
           "excluded.user_id, p256dh = excluded.p256dh, auth = excluded.auth");
    s.bind(sub.user_id).bind(sub.endpoint).bind(sub.p256dh).bind(sub.auth).bind(sub.created_at);
    s.run();
  }

  bool delete_push_subscription(Id user_id, const std::string& endpoint) override {
    Stmt s(c_, "DELETE FROM push_subscriptions WHERE user_id = ? AND endpoint = ?");
    s.bind(user_id).bind(endpoint).run();
    return s.changes() > 0;
  }

  std::vector<PushSubscription> list_push_subscriptions(Id user_id) override {
    Stmt s(c_,
           "SELECT id, user_id, endpoint, p256dh, auth, created_at FROM push_subscriptions "
           "WHERE user_id = ? ORDER BY id");
    s.bind(user_id);
    std::vector<PushSubscription> out;
    while (s.step())
      out.push_back({s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.time(5)});
    return out;
  }

  void forget_push_endpoint(const std::string& endpoint) override {
    Stmt(c_, "DELETE FROM push_subscriptions WHERE endpoint = ?").bind(endpoint).run();
  }

  std::vector<DueReminder> list_reminders_between(Id user_id, TimePoint from, TimePoint to,
                                                  int limit) override {
    Stmt s(c_,
           "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
           "JOIN tasks t ON t.id = r.task_id WHERE t.user_id = ? AND r.remind_at BETWEEN ? AND ? "
           "AND t.status <> 'DONE' ORDER BY r.remind_at, r.task_id LIMIT ?");
    s.bind(user_id).bind(from).bind(to).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) out.push_back({s.i64(0), s.i64(1), s.text(2), s.time(3)});
    return out;
  }

  // Writers are serialised on SQLite, so reading then marking is already exclusive.
  std::vector<DueReminder> claim_due_reminders(TimePoint since, TimePoint now, int limit) override {
    Stmt s(c_,
           "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
           "JOIN tasks t ON t.id = r.task_id "
           "WHERE r.remind_at BETWEEN ? AND ? AND t.status <> 'DONE' AND NOT EXISTS "
           "(SELECT 1 FROM reminder_deliveries d WHERE d.task_id = r.task_id AND d.remind_at = "
           "r.remind_at) ORDER BY r.remind_at LIMIT ?");
    s.bind(since).bind(now).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) out.push_back({s.i64(0), s.i64(1), s.text(2), s.time(3)});
    for (const auto& d : out) {
      Stmt mark(c_,
                "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) VALUES (?, ?, "
                "?)");
      mark.bind(d.task_id).bind(d.remind_at).bind(now).run();
    }
    return out;
  }

 private:
  Conn& c_;
};

}  // namespace

bool with_tx(Conn& c, const std::function<bool(Tx&)>& fn) {
  SqliteTx tx(c);
  return fn(tx);
}

}  // namespace quorvia::server::sqlite

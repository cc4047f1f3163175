#include "store/postgres/postgres_store.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/migrations.hpp"
#include "store/pool.hpp"

namespace quorvia::server {
namespace {

using std::chrono::milliseconds;

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every failure names its SQLSTATE when there is one; a lost connection has none.
[[noreturn]] void fail(PGconn* db, const PGresult* res, const std::string& what) {
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(db);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = what + ": " + msg + (state ? std::string(" (") + state + ")" : "");
  // lock_timeout (55P03) and statement_timeout (57014): the database is busy, not broken.
  if (state && (std::string_view(state) == "55P03" || std::string_view(state) == "57014"))
    throw StoreBusy(text);
  throw StoreError(text);
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// One connection with its prepared statements. Used by one thread at a time.
class Conn {
 public:
  Conn(const std::string& url, int busy_timeout_ms) : db_(PQconnectdb(url.c_str())) {
    if (!db_ || PQstatus(db_) != CONNECTION_OK) {
      std::string msg = db_ ? PQerrorMessage(db_) : "out of memory";
      PQfinish(db_);
      throw StoreError("can't connect to the database: " + msg);
    }
    // A lock wait (another request of the same user) or a statement past these ends as
    // StoreBusy instead of holding a request thread. The values are numbers made here.
    std::string limits = "SET lock_timeout = " + std::to_string(std::max(1, busy_timeout_ms)) +
                         "; SET statement_timeout = 10000; SET client_min_messages = warning";
    exec(limits.c_str());
  }
  ~Conn() { PQfinish(db_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Statements without values only (BEGIN, COMMIT, migrations).
  void exec(const char* sql) {
    ResultPtr r(PQexec(db_, sql));
    auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(db_, r.get(), "query failed");
  }

  // Keyed by the address of the SQL text: every statement is a literal (or a static string) in
  // this file. Prepared once per connection.
  const std::string& prepare(const char* sql) {
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second;
    // Appended, not "q" + …: GCC 12 warns falsely (-Wrestrict) on that form at -O2.
    std::string name(1, 'q');
    name += std::to_string(stmts_.size());
    ResultPtr r(PQprepare(db_, name.c_str(), sql, 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(db_, r.get(), "prepare failed");
    return stmts_.emplace(sql, std::move(name)).first->second;
  }

  // A read opens its transaction only when a second statement follows the first: a read of one
  // statement (a signed-in request answered from the week cache checks only its token) is then
  // one round trip instead of three. The first statement runs on its own snapshot, an instant
  // before the others share theirs; nothing read first (the session, the board version) can
  // make later rows wrong, since they are at least as new.
  void defer_read_begin() {
    deferred_ = true;
    ran_first_ = false;
  }
  void before_statement() {
    if (!deferred_) return;
    if (!ran_first_) {
      ran_first_ = true;
      return;
    }
    deferred_ = false;
    exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  void end_read_quietly() { deferred_ = false; }
  void end_read() {
    deferred_ = false;
    if (in_transaction()) exec("COMMIT");
  }

  bool healthy() const { return PQstatus(db_) == CONNECTION_OK; }
  bool in_transaction() const { return PQtransactionStatus(db_) != PQTRANS_IDLE; }
  PGconn* db() { return db_; }

 private:
  PGconn* db_;
  std::unordered_map<const char*, std::string> stmts_;
  bool deferred_ = false;
  bool ran_first_ = false;
};

// The rows of one statement; values come as text.
class Rows {
 public:
  explicit Rows(ResultPtr r) : r_(std::move(r)) {}
  int size() const { return PQntuples(r_.get()); }
  bool empty() const { return size() == 0; }
  int64_t affected() const {
    const char* n = PQcmdTuples(r_.get());
    return *n ? std::stoll(n) : 0;
  }

  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_.get(), row, col),
                       static_cast<size_t>(PQgetlength(r_.get(), row, col)));
  }
  int64_t i64(int row, int col) const {
    const char* v = PQgetvalue(r_.get(), row, col);
    int64_t out = 0;
    std::from_chars(v, v + PQgetlength(r_.get(), row, col), out);
    return out;
  }
  int i32(int row, int col) const { return static_cast<int>(i64(row, col)); }
  bool boolean(int row, int col) const { return PQgetvalue(r_.get(), row, col)[0] == 't'; }
  TimePoint time(int row, int col) const { return TimePoint(milliseconds(i64(row, col))); }
  std::optional<std::string> opt_text(int row, int col) const {
    return is_null(row, col) ? std::nullopt : std::optional(text(row, col));
  }
  std::optional<int64_t> opt_i64(int row, int col) const {
    return is_null(row, col) ? std::nullopt : std::optional(i64(row, col));
  }
  std::optional<TimePoint> opt_time(int row, int col) const {
    return is_null(row, col) ? std::nullopt : std::optional(time(row, col));
  }

 private:
  ResultPtr r_;
};

// A prepared statement with its values. Values travel apart from the SQL text, as text (or
// binary for bytes), and the server infers their types from where they stand.
class Query {
 public:
  Query(Conn& c, const char* sql) : c_(c), sql_(sql) {}

  Query& bind(int64_t v) { return add(std::to_string(v), 0); }
  Query& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Query& bind(bool v) { return add(v ? "t" : "f", 0); }
  Query& bind(TimePoint t) { return bind(static_cast<int64_t>(t.time_since_epoch().count())); }
  Query& bind(const std::string& v) { return add(v, 0); }
  Query& bind(const char* v) { return add(v, 0); }
  Query& bytes(const std::string& v) { return add(v, 1); }
  Query& null() {
    values_.emplace_back();
    nulls_.push_back(true);
    formats_.push_back(0);
    return *this;
  }
  template <class T>
  Query& bind(const std::optional<T>& v) {
    return v ? bind(*v) : null();
  }

  // A task's changeable fields, in the order both the INSERT and the UPDATE name them.
  Query& fields(const Task& t) {
    return bind(t.title)
        .bind(t.note)
        .bind(t.day)
        .bind(t.is_important)
        .bind(t.type)
        .bind(t.category_id)
        .bind(t.estimate_min)
        .bind(t.status)
        .bind(t.position)
        .bind(t.migrated_count)
        .bind(t.started_at)
        .bind(t.start_count)
        .bind(t.completed_at);
  }

  Rows run() {
    c_.before_statement();
    const std::string& name = c_.prepare(sql_);
    std::vector<const char*> ptrs(values_.size());
    std::vector<int> lengths(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
      ptrs[i] = nulls_[i] ? nullptr : values_[i].data();
      lengths[i] = static_cast<int>(values_[i].size());
    }
    ResultPtr r(PQexecPrepared(c_.db(), name.c_str(), static_cast<int>(values_.size()), ptrs.data(),
                               lengths.data(), formats_.data(), 0));
    auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(c_.db(), r.get(), "query failed");
    return Rows(std::move(r));
  }

 private:
  Query& add(std::string v, int format) {
    values_.push_back(std::move(v));
    nulls_.push_back(false);
    formats_.push_back(format);
    return *this;
  }
  Conn& c_;
  const char* sql_;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<int> formats_;
};

constexpr const char* kUserCols =
    "u.id, u.email, u.name, u.mobile, u.password_hash IS NOT NULL, u.important_slots, u.calendar, "
    "u.week_start_day, u.created_at, u.board_version";

User read_user(const Rows& r, int row, int at) {
  User u;
  u.id = r.i64(row, at);
  u.email = r.opt_text(row, at + 1);
  u.name = r.text(row, at + 2);
  u.mobile = r.opt_text(row, at + 3);
  u.has_password = r.boolean(row, at + 4);
  u.important_slots = r.i32(row, at + 5);
  u.calendar = r.text(row, at + 6);
  u.week_start_day = r.i32(row, at + 7);
  u.created_at = r.time(row, at + 8);
  u.board_version = r.i64(row, at + 9);
  return u;
}

#define TASK_SELECT                                                                         \
  "SELECT t.id, t.user_id, t.title, t.note, t.day, t.is_important, t.type, t.category_id, " \
  "t.estimate_min, t.status, t.position, t.migrated_count, t.started_at, t.start_count, "   \
  "t.completed_at, t.created_at, t.client_op_id, c.name, c.icon, r.remind_at, r.repeat, "   \
  "t.cue "                                                                                  \
  "FROM tasks t LEFT JOIN categories c ON c.id = t.category_id "                            \
  "LEFT JOIN task_reminders r ON r.task_id = t.id "

#define STEPS_OF_TASKS                                                                     \
  "SELECT s.task_id, s.id, s.title, s.done, s.position FROM task_steps s JOIN tasks t ON " \
  "t.id = s.task_id "

Task read_task(const Rows& r, int i) {
  Task t;
  t.id = r.i64(i, 0);
  t.user_id = r.i64(i, 1);
  t.title = r.text(i, 2);
  t.note = r.opt_text(i, 3);
  t.day = r.opt_i64(i, 4);
  t.is_important = r.boolean(i, 5);
  t.type = r.text(i, 6);
  t.category_id = r.opt_i64(i, 7);
  if (auto e = r.opt_i64(i, 8)) t.estimate_min = static_cast<int>(*e);
  t.status = r.text(i, 9);
  t.position = r.i64(i, 10);
  t.migrated_count = r.i32(i, 11);
  t.started_at = r.opt_time(i, 12);
  t.start_count = r.i32(i, 13);
  t.completed_at = r.opt_time(i, 14);
  t.created_at = r.time(i, 15);
  t.client_op_id = r.opt_text(i, 16);
  if (t.category_id && !r.is_null(i, 17))
    t.category = Category{*t.category_id, r.text(i, 17), r.text(i, 18)};
  if (!r.is_null(i, 19)) t.reminder = TaskReminder{r.time(i, 19), r.text(i, 20)};
  t.cue = r.opt_text(i, 21);
  return t;
}

TaskStep read_step(const Rows& r, int i, int at) {
  return {r.i64(i, at), r.text(i, at + 1), r.boolean(i, at + 2), r.i64(i, at + 3)};
}

// Tasks, then their steps from a second result whose rows come ordered by task.
std::vector<Task> tasks_with_steps(const Rows& tasks, const Rows& steps) {
  std::vector<Task> out;
  std::unordered_map<Id, size_t> index;
  out.reserve(static_cast<size_t>(tasks.size()));
  for (int i = 0; i < tasks.size(); ++i) {
    out.push_back(read_task(tasks, i));
    index.emplace(out.back().id, out.size() - 1);
  }
  for (int i = 0; i < steps.size(); ++i) {
    auto it = index.find(steps.i64(i, 0));
    if (it != index.end()) out[it->second].steps.push_back(read_step(steps, i, 1));
  }
  return out;
}

// Concurrency: transactions run at READ COMMITTED, and every write transaction locks the row of
// the user it works for (SELECT … FOR UPDATE) before its first statement about that user. So
// writes of one user run one after another and each sees what the one before committed, which
// is what the board's check-then-write rules (important slots, client_op_id) need; writes of
// different users never wait for each other. Reads take no locks and see one snapshot
// (REPEATABLE READ; see Conn::defer_read_begin).
class PgTx final : public Tx {
 public:
  PgTx(Conn& c, bool write) : c_(c), write_(write) {}

  int64_t count_users() override { return Query(c_, "SELECT count(*) FROM users").run().i64(0, 0); }

  std::optional<User> find_user(Id id) override {
    lock_user(id);
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = $1";
    auto r = Query(c_, sql.c_str()).bind(id).run();
    if (r.empty()) return std::nullopt;
    return read_user(r, 0, 0);
  }

  std::optional<UserCredentials> find_user_by_email(const std::string& email) override {
    static const std::string sql = std::string("SELECT ") + kUserCols +
                                   ", u.password_hash FROM users u WHERE u.email_key = $1";
    auto r = Query(c_, sql.c_str()).bind(ascii_lower(email)).run();
    if (r.empty()) return std::nullopt;
    return UserCredentials{read_user(r, 0, 0), r.opt_text(0, 10)};
  }

  std::optional<std::string> password_hash(Id user_id) override {
    lock_user(user_id);
    auto r = Query(c_, "SELECT password_hash FROM users WHERE id = $1").bind(user_id).run();
    if (r.empty()) return std::nullopt;
    return r.opt_text(0, 0);
  }

  std::optional<User> find_user_by_google_sub(const std::string& sub) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.google_sub = $1";
    auto r = Query(c_, sql.c_str()).bind(sub).run();
    if (r.empty()) return std::nullopt;
    return read_user(r, 0, 0);
  }

  std::optional<User> create_user(const NewUser& u) override {
    // ON CONFLICT instead of catching the violation: an error would end the whole transaction.
    std::optional<std::string> key;
    if (u.email) key = ascii_lower(*u.email);
    auto r = Query(c_,
                   "INSERT INTO users (email, email_key, name, password_hash, created_at) "
                   "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING RETURNING id")
                 .bind(u.email)
                 .bind(key)
                 .bind(u.name)
                 .bind(u.password_hash)
                 .bind(u.created_at)
                 .run();
    if (r.empty()) return std::nullopt;
    return find_user(r.i64(0, 0));
  }

  bool link_google(Id user_id, const std::string& sub) override {
    lock_user(user_id);
    // A violated unique index would end the whole transaction, so two sign-ins with one new
    // Google account take turns here and the second finds the subject taken.
    Query(c_, "SELECT pg_advisory_xact_lock(hashtext($1))").bind(sub).run();
    auto r = Query(c_,
                   "UPDATE users SET google_sub = $1 WHERE id = $2 AND google_sub IS NULL AND "
                   "NOT EXISTS (SELECT 1 FROM users WHERE google_sub = $1) RETURNING id")
                 .bind(sub)
                 .bind(user_id)
                 .run();
    return !r.empty();
  }

  void update_profile(Id user_id, const ProfileChanges& ch) override {
    lock_user(user_id);
    Query(c_,
          "UPDATE users SET name = coalesce($1, name), important_slots = coalesce($2, "
          "important_slots), calendar = coalesce($3, calendar), week_start_day = coalesce($4, "
          "week_start_day) WHERE id = $5")
        .bind(ch.name)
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
      Query(c_, "UPDATE users SET password_hash = $1, email = $2, email_key = $3 WHERE id = $4")
          .bind(hash)
          .bind(*email)
          .bind(ascii_lower(*email))
          .bind(user_id)
          .run();
    } else {
      Query(c_, "UPDATE users SET password_hash = $1 WHERE id = $2").bind(hash).bind(user_id).run();
    }
  }

  Id create_session(Id user_id, const std::string& token_hash, const std::string& user_agent,
                    TimePoint now) override {
    lock_user(user_id);
    return Query(c_,
                 "INSERT INTO sessions (user_id, token_hash, user_agent, created_at, "
                 "last_seen_at) VALUES ($1, $2, $3, $4, $5) RETURNING id")
        .bind(user_id)
        .bytes(token_hash)
        .bind(user_agent)
        .bind(now)
        .bind(now)
        .run()
        .i64(0, 0);
  }

  std::optional<SessionUser> find_session(const std::string& token_hash) override {
    static const std::string sql =
        std::string("SELECT s.id, s.user_agent, s.created_at, s.last_seen_at, ") + kUserCols +
        " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = $1";
    auto r = Query(c_, sql.c_str()).bytes(token_hash).run();
    if (r.empty()) return std::nullopt;
    SessionUser out;
    out.user = read_user(r, 0, 4);
    out.session = Session{r.i64(0, 0), out.user.id, r.text(0, 1), r.time(0, 2), r.time(0, 3)};
    return out;
  }

  void touch_session(Id session_id, TimePoint now) override {
    Query(c_, "UPDATE sessions SET last_seen_at = $1 WHERE id = $2")
        .bind(now)
        .bind(session_id)
        .run();
  }

  std::vector<Session> list_sessions(Id user_id) override {
    lock_user(user_id);
    auto r = Query(c_,
                   "SELECT id, user_agent, created_at, last_seen_at FROM sessions WHERE user_id = "
                   "$1 ORDER BY last_seen_at DESC, id DESC")
                 .bind(user_id)
                 .run();
    std::vector<Session> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0), user_id, r.text(i, 1), r.time(i, 2), r.time(i, 3)});
    return out;
  }

  bool delete_session(Id user_id, Id session_id) override {
    lock_user(user_id);
    return Query(c_, "DELETE FROM sessions WHERE id = $1 AND user_id = $2")
               .bind(session_id)
               .bind(user_id)
               .run()
               .affected() > 0;
  }
  int64_t delete_other_sessions(Id user_id, Id keep_session_id) override {
    lock_user(user_id);
    return Query(c_, "DELETE FROM sessions WHERE user_id = $1 AND id <> $2")
        .bind(user_id)
        .bind(keep_session_id)
        .run()
        .affected();
  }

  std::vector<Category> list_categories(Id user_id) override {
    lock_user(user_id);
    auto r = Query(c_, "SELECT id, name, icon FROM categories WHERE user_id = $1 ORDER BY id")
                 .bind(user_id)
                 .run();
    std::vector<Category> out;
    for (int i = 0; i < r.size(); ++i) out.push_back({r.i64(i, 0), r.text(i, 1), r.text(i, 2)});
    return out;
  }

  std::optional<Category> find_category(Id user_id, Id id) override {
    lock_user(user_id);
    auto r = Query(c_, "SELECT id, name, icon FROM categories WHERE id = $1 AND user_id = $2")
                 .bind(id)
                 .bind(user_id)
                 .run();
    if (r.empty()) return std::nullopt;
    return Category{r.i64(0, 0), r.text(0, 1), r.text(0, 2)};
  }

  int64_t count_categories(Id user_id) override {
    lock_user(user_id);
    return Query(c_, "SELECT count(*) FROM categories WHERE user_id = $1")
        .bind(user_id)
        .run()
        .i64(0, 0);
  }

  Category create_category(Id user_id, const std::string& name, const std::string& icon,
                           TimePoint now) override {
    lock_user(user_id);
    auto r = Query(c_,
                   "INSERT INTO categories (user_id, name, icon, created_at) VALUES ($1, $2, $3, "
                   "$4) RETURNING id")
                 .bind(user_id)
                 .bind(name)
                 .bind(icon)
                 .bind(now)
                 .run();
    return {r.i64(0, 0), name, icon};
  }

  bool delete_category(Id user_id, Id id) override {
    lock_user(user_id);
    return Query(c_, "DELETE FROM categories WHERE id = $1 AND user_id = $2")
               .bind(id)
               .bind(user_id)
               .run()
               .affected() > 0;
  }

  std::optional<VaultConfig> find_vault(Id user_id) override {
    lock_user(user_id);
    auto r = Query(c_, "SELECT salt, verifier_encrypted FROM vault_configs WHERE user_id = $1")
                 .bind(user_id)
                 .run();
    if (r.empty()) return std::nullopt;
    return VaultConfig{r.text(0, 0), r.text(0, 1)};
  }

  bool create_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    return Query(c_,
                 "INSERT INTO vault_configs (user_id, salt, verifier_encrypted, created_at, "
                 "updated_at) VALUES ($1, $2, $3, $4, $4) ON CONFLICT (user_id) DO NOTHING")
               .bind(user_id)
               .bind(config.salt)
               .bind(config.verifier_encrypted)
               .bind(now)
               .run()
               .affected() > 0;
  }

  void update_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    Query(c_,
          "UPDATE vault_configs SET salt = $1, verifier_encrypted = $2, updated_at = $3 "
          "WHERE user_id = $4")
        .bind(config.salt)
        .bind(config.verifier_encrypted)
        .bind(now)
        .bind(user_id)
        .run();
  }

  std::vector<VaultItem> list_vault_items(Id user_id) override {
    lock_user(user_id);
    auto r = Query(c_,
                   "SELECT id, type, title, username, url_encrypted, secret_encrypted, "
                   "note_encrypted FROM vault_items WHERE user_id = $1 ORDER BY id")
                 .bind(user_id)
                 .run();
    std::vector<VaultItem> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0),
                     r.text(i, 1),
                     r.text(i, 2),
                     {r.opt_text(i, 3), r.opt_text(i, 4), r.text(i, 5), r.opt_text(i, 6)}});
    return out;
  }

  Id insert_vault_item(Id user_id, const VaultItem& item, TimePoint now) override {
    lock_user(user_id);
    return Query(c_,
                 "INSERT INTO vault_items (user_id, type, title, username, url_encrypted, "
                 "secret_encrypted, note_encrypted, created_at) VALUES ($1, $2, $3, $4, $5, $6, "
                 "$7, $8) RETURNING id")
        .bind(user_id)
        .bind(item.type)
        .bind(item.title)
        .bind(item.sealed.username)
        .bind(item.sealed.url_encrypted)
        .bind(item.sealed.secret_encrypted)
        .bind(item.sealed.note_encrypted)
        .bind(now)
        .run()
        .i64(0, 0);
  }

  bool update_vault_item(Id user_id, Id id, const VaultSealed& sealed) override {
    lock_user(user_id);
    return Query(c_,
                 "UPDATE vault_items SET username = $1, url_encrypted = $2, secret_encrypted = $3, "
                 "note_encrypted = $4 WHERE id = $5 AND user_id = $6")
               .bind(sealed.username)
               .bind(sealed.url_encrypted)
               .bind(sealed.secret_encrypted)
               .bind(sealed.note_encrypted)
               .bind(id)
               .bind(user_id)
               .run()
               .affected() > 0;
  }

  bool delete_vault_item(Id user_id, Id id) override {
    lock_user(user_id);
    return Query(c_, "DELETE FROM vault_items WHERE id = $1 AND user_id = $2")
               .bind(id)
               .bind(user_id)
               .run()
               .affected() > 0;
  }

  std::optional<Task> find_task(Id user_id, Id id) override {
    lock_user(user_id);
    auto r =
        Query(c_, TASK_SELECT "WHERE t.id = $1 AND t.user_id = $2").bind(id).bind(user_id).run();
    if (r.empty()) return std::nullopt;
    Task t = read_task(r, 0);
    t.steps = list_steps(id);
    return t;
  }

  std::optional<Id> find_task_by_client_op(Id user_id, const std::string& op) override {
    lock_user(user_id);
    auto r = Query(c_, "SELECT id FROM tasks WHERE user_id = $1 AND client_op_id = $2")
                 .bind(user_id)
                 .bind(op)
                 .run();
    if (r.empty()) return std::nullopt;
    return r.i64(0, 0);
  }

  std::vector<Task> list_tasks_between(Id user_id, DayNumber first, DayNumber last) override {
    lock_user(user_id);
    auto tasks = Query(c_, TASK_SELECT
                       "WHERE t.user_id = $1 AND t.day BETWEEN $2 AND $3 "
                       "ORDER BY t.day, t.is_important, t.position, t.id")
                     .bind(user_id)
                     .bind(first)
                     .bind(last)
                     .run();
    if (tasks.empty()) return {};
    auto steps = Query(c_, STEPS_OF_TASKS
                       "WHERE t.user_id = $1 AND t.day BETWEEN $2 AND $3 "
                       "ORDER BY s.task_id, s.position, s.id")
                     .bind(user_id)
                     .bind(first)
                     .bind(last)
                     .run();
    return tasks_with_steps(tasks, steps);
  }

  std::vector<Task> list_inbox(Id user_id) override {
    lock_user(user_id);
    auto tasks = Query(c_, TASK_SELECT
                       "WHERE t.user_id = $1 AND t.day IS NULL "
                       "ORDER BY t.created_at DESC, t.id DESC")
                     .bind(user_id)
                     .run();
    if (tasks.empty()) return {};
    auto steps = Query(c_, STEPS_OF_TASKS
                       "WHERE t.user_id = $1 AND t.day IS NULL "
                       "ORDER BY s.task_id, s.position, s.id")
                     .bind(user_id)
                     .run();
    return tasks_with_steps(tasks, steps);
  }

  std::vector<Task> list_left_behind(Id user_id, DayNumber before, int limit) override {
    lock_user(user_id);
    auto tasks = Query(c_, TASK_SELECT
                       "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
                       "ORDER BY t.day, t.is_important DESC, t.position, t.id LIMIT $3")
                     .bind(user_id)
                     .bind(before)
                     .bind(static_cast<int64_t>(limit))
                     .run();
    if (tasks.empty()) return {};
    auto steps = Query(c_, STEPS_OF_TASKS
                       "WHERE t.user_id = $1 AND t.status = 'TODO' AND t.day < $2 "
                       "ORDER BY s.task_id, s.position, s.id")
                     .bind(user_id)
                     .bind(before)
                     .run();
    return tasks_with_steps(tasks, steps);
  }

  std::vector<TimePoint> list_completions(Id user_id, TimePoint since) override {
    lock_user(user_id);
    auto r = Query(c_,
                   "SELECT completed_at FROM tasks WHERE user_id = $1 AND status = 'DONE' AND "
                   "completed_at >= $2 ORDER BY completed_at")
                 .bind(user_id)
                 .bind(since)
                 .run();
    std::vector<TimePoint> out;
    for (int i = 0; i < r.size(); ++i) out.push_back(r.time(i, 0));
    return out;
  }

  std::vector<WorkSpan> list_work_spans(Id user_id, TimePoint since) override {
    lock_user(user_id);
    auto r = Query(c_,
                   "SELECT w.task_id, t.type, t.category_id, t.status, t.completed_at, "
                   "w.started_at, w.ended_at FROM task_work_spans w JOIN tasks t ON t.id = "
                   "w.task_id WHERE t.user_id = $1 AND (w.started_at >= $2 OR (t.status = 'DONE' "
                   "AND t.completed_at >= $2)) ORDER BY w.task_id, w.started_at, w.id")
                 .bind(user_id)
                 .bind(since)
                 .run();
    std::vector<WorkSpan> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0), r.text(i, 1), r.opt_i64(i, 2), r.text(i, 3), r.opt_time(i, 4),
                     r.time(i, 5), r.time(i, 6)});
    return out;
  }

  std::optional<int64_t> max_position(Id user_id, std::optional<DayNumber> day,
                                      bool important) override {
    lock_user(user_id);
    // Two statements rather than IS NOT DISTINCT FROM, which no index serves.
    if (!day)
      return Query(c_,
                   "SELECT max(position) FROM tasks WHERE user_id = $1 AND day IS NULL AND "
                   "is_important = $2")
          .bind(user_id)
          .bind(important)
          .run()
          .opt_i64(0, 0);
    return Query(c_,
                 "SELECT max(position) FROM tasks WHERE user_id = $1 AND day = $2 AND "
                 "is_important = $3")
        .bind(user_id)
        .bind(*day)
        .bind(important)
        .run()
        .opt_i64(0, 0);
  }

  int64_t count_open_important(Id user_id, DayNumber day) override {
    lock_user(user_id);
    return Query(c_,
                 "SELECT count(*) FROM tasks WHERE user_id = $1 AND day = $2 AND is_important "
                 "AND status <> 'DONE'")
        .bind(user_id)
        .bind(day)
        .run()
        .i64(0, 0);
  }

  Id insert_task(const Task& t) override {
    lock_user(t.user_id);
    return Query(c_,
                 "INSERT INTO tasks (user_id, title, note, day, is_important, type, category_id, "
                 "estimate_min, status, position, migrated_count, started_at, start_count, "
                 "completed_at, created_at, client_op_id, cue) VALUES ($1, $2, $3, $4, $5, $6, "
                 "$7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17) RETURNING id")
        .bind(t.user_id)
        .fields(t)
        .bind(t.created_at)
        .bind(t.client_op_id)
        .bind(t.cue)
        .run()
        .i64(0, 0);
  }

  void update_task(const Task& t) override {
    lock_user(t.user_id);
    Query(c_,
          "UPDATE tasks SET title = $1, note = $2, day = $3, is_important = $4, type = $5, "
          "category_id = $6, estimate_min = $7, status = $8, position = $9, migrated_count = $10, "
          "started_at = $11, start_count = $12, completed_at = $13, cue = $14 WHERE id = $15 AND "
          "user_id = $16")
        .fields(t)
        .bind(t.cue)
        .bind(t.id)
        .bind(t.user_id)
        .run();
  }

  bool delete_task(Id user_id, Id id) override {
    lock_user(user_id);
    return Query(c_, "DELETE FROM tasks WHERE id = $1 AND user_id = $2")
               .bind(id)
               .bind(user_id)
               .run()
               .affected() > 0;
  }

  void add_history(Id task_id, const std::string& action, const std::optional<std::string>& details,
                   TimePoint now) override {
    Query(c_,
          "INSERT INTO task_history (task_id, action, details, created_at) VALUES ($1, $2, $3, "
          "$4)")
        .bind(task_id)
        .bind(action)
        .bind(details)
        .bind(now)
        .run();
  }

  std::vector<HistoryEntry> list_history(Id task_id) override {
    auto r = Query(c_,
                   "SELECT id, action, details, created_at FROM task_history WHERE task_id = $1 "
                   "ORDER BY id")
                 .bind(task_id)
                 .run();
    std::vector<HistoryEntry> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0), r.text(i, 1), r.opt_text(i, 2), r.time(i, 3)});
    return out;
  }

  std::map<Id, std::vector<HistoryEntry>> list_user_history(Id user_id) override {
    auto r = Query(c_,
                   "SELECT h.task_id, h.id, h.action, h.details, h.created_at FROM task_history h "
                   "JOIN tasks t ON t.id = h.task_id WHERE t.user_id = $1 ORDER BY h.id")
                 .bind(user_id)
                 .run();
    std::map<Id, std::vector<HistoryEntry>> out;
    for (int i = 0; i < r.size(); ++i)
      out[r.i64(i, 0)].push_back({r.i64(i, 1), r.text(i, 2), r.opt_text(i, 3), r.time(i, 4)});
    return out;
  }

  void add_work_span(Id task_id, TimePoint start, TimePoint end) override {
    Query(c_, "INSERT INTO task_work_spans (task_id, started_at, ended_at) VALUES ($1, $2, $3)")
        .bind(task_id)
        .bind(start)
        .bind(end)
        .run();
  }

  std::vector<TaskStep> list_steps(Id task_id) override {
    auto r = Query(c_,
                   "SELECT id, title, done, position FROM task_steps WHERE task_id = $1 ORDER BY "
                   "position, id")
                 .bind(task_id)
                 .run();
    std::vector<TaskStep> out;
    for (int i = 0; i < r.size(); ++i) out.push_back(read_step(r, i, 0));
    return out;
  }

  std::optional<TaskStep> find_step(Id task_id, Id step_id) override {
    auto r = Query(c_,
                   "SELECT id, title, done, position FROM task_steps WHERE id = $1 AND task_id = "
                   "$2")
                 .bind(step_id)
                 .bind(task_id)
                 .run();
    if (r.empty()) return std::nullopt;
    return read_step(r, 0, 0);
  }

  TaskStep add_step(Id task_id, const std::string& title, TimePoint now) override {
    auto r = Query(c_,
                   "INSERT INTO task_steps (task_id, title, done, position, created_at) VALUES "
                   "($1, $2, false, (SELECT coalesce(max(position), -1) + 1 FROM task_steps "
                   "WHERE task_id = $1), $3) RETURNING id, position")
                 .bind(task_id)
                 .bind(title)
                 .bind(now)
                 .run();
    return TaskStep{r.i64(0, 0), title, false, r.i64(0, 1)};
  }

  void update_step(Id task_id, const TaskStep& st) override {
    Query(c_,
          "UPDATE task_steps SET title = $1, done = $2, position = $3 WHERE id = $4 AND task_id "
          "= $5")
        .bind(st.title)
        .bind(st.done)
        .bind(st.position)
        .bind(st.id)
        .bind(task_id)
        .run();
  }

  bool delete_step(Id task_id, Id step_id) override {
    return Query(c_, "DELETE FROM task_steps WHERE id = $1 AND task_id = $2")
               .bind(step_id)
               .bind(task_id)
               .run()
               .affected() > 0;
  }

  std::optional<StoredAnswer> find_answer(Id user_id, const std::string& key) override {
    auto r = Query(c_,
                   "SELECT fingerprint, status, body, created_at FROM idempotency_keys "
                   "WHERE user_id = $1 AND key = $2")
                 .bind(user_id)
                 .bind(key)
                 .run();
    if (r.empty()) return std::nullopt;
    return StoredAnswer{r.text(0, 0), static_cast<int>(r.i64(0, 1)), r.text(0, 2), r.time(0, 3)};
  }

  bool save_answer(Id user_id, const std::string& key, const StoredAnswer& a,
                   TimePoint replace_before) override {
    lock_user(user_id);
    return Query(c_,
                 "INSERT INTO idempotency_keys (user_id, key, fingerprint, status, body, "
                 "created_at) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, key) DO UPDATE "
                 "SET fingerprint = excluded.fingerprint, status = excluded.status, body = "
                 "excluded.body, created_at = excluded.created_at WHERE "
                 "idempotency_keys.created_at < $7")
               .bind(user_id)
               .bind(key)
               .bind(a.fingerprint)
               .bind(a.status)
               .bind(a.body)
               .bind(a.created_at)
               .bind(replace_before)
               .run()
               .affected() > 0;
  }

  int64_t purge_answers(TimePoint before) override {
    return Query(c_, "DELETE FROM idempotency_keys WHERE created_at < $1")
        .bind(before)
        .run()
        .affected();
  }

  std::optional<TaskReminder> find_reminder(Id task_id) override {
    auto r = Query(c_, "SELECT remind_at, repeat FROM task_reminders WHERE task_id = $1")
                 .bind(task_id)
                 .run();
    if (r.empty()) return std::nullopt;
    return TaskReminder{r.time(0, 0), r.text(0, 1)};
  }

  void set_reminder(Id task_id, const TaskReminder& rem) override {
    Query(c_,
          "INSERT INTO task_reminders (task_id, remind_at, repeat) VALUES ($1, $2, $3) "
          "ON CONFLICT (task_id) DO UPDATE SET remind_at = excluded.remind_at, repeat = "
          "excluded.repeat")
        .bind(task_id)
        .bind(rem.remind_at)
        .bind(rem.repeat)
        .run();
  }

  bool delete_reminder(Id task_id) override {
    return Query(c_, "DELETE FROM task_reminders WHERE task_id = $1")
               .bind(task_id)
               .run()
               .affected() > 0;
  }

  void upsert_push_subscription(const PushSubscription& sub) override {
    Query(c_,
          "INSERT INTO push_subscriptions (user_id, endpoint, p256dh, auth, created_at) "
          "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (endpoint) DO UPDATE SET user_id = "
          "excluded.user_id, p256dh = excluded.p256dh, auth = excluded.auth")
        .bind(sub.user_id)
        .bind(sub.endpoint)
        .bind(sub.p256dh)
        .bind(sub.auth)
        .bind(sub.created_at)
        .run();
  }

  bool delete_push_subscription(Id user_id, const std::string& endpoint) override {
    return Query(c_, "DELETE FROM push_subscriptions WHERE user_id = $1 AND endpoint = $2")
               .bind(user_id)
               .bind(endpoint)
               .run()
               .affected() > 0;
  }

  std::vector<PushSubscription> list_push_subscriptions(Id user_id) override {
    auto r = Query(c_,
                   "SELECT id, user_id, endpoint, p256dh, auth, created_at FROM "
                   "push_subscriptions WHERE user_id = $1 ORDER BY id")
                 .bind(user_id)
                 .run();
    std::vector<PushSubscription> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back(
          {r.i64(i, 0), r.i64(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.time(i, 5)});
    return out;
  }

  void forget_push_endpoint(const std::string& endpoint) override {
    Query(c_, "DELETE FROM push_subscriptions WHERE endpoint = $1").bind(endpoint).run();
  }

  std::vector<DueReminder> list_reminders_between(Id user_id, TimePoint from, TimePoint to,
                                                  int limit) override {
    auto r = Query(c_,
                   "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
                   "JOIN tasks t ON t.id = r.task_id WHERE t.user_id = $1 AND r.remind_at "
                   "BETWEEN $2 AND $3 AND t.status <> 'DONE' ORDER BY r.remind_at, r.task_id "
                   "LIMIT $4")
                 .bind(user_id)
                 .bind(from)
                 .bind(to)
                 .bind(limit)
                 .run();
    std::vector<DueReminder> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0), r.i64(i, 1), r.text(i, 2), r.time(i, 3)});
    return out;
  }

  // Another process claiming at the same moment skips the rows locked here instead of waiting,
  // and the delivery row keeps them from coming back once this transaction commits.
  std::vector<DueReminder> claim_due_reminders(TimePoint since, TimePoint now, int limit) override {
    auto r = Query(c_,
                   "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
                   "JOIN tasks t ON t.id = r.task_id "
                   "WHERE r.remind_at BETWEEN $1 AND $2 AND t.status <> 'DONE' AND NOT EXISTS "
                   "(SELECT 1 FROM reminder_deliveries d WHERE d.task_id = r.task_id AND "
                   "d.remind_at = r.remind_at) ORDER BY r.remind_at LIMIT $3 "
                   "FOR UPDATE OF r SKIP LOCKED")
                 .bind(since)
                 .bind(now)
                 .bind(limit)
                 .run();
    std::vector<DueReminder> out;
    for (int i = 0; i < r.size(); ++i) {
      out.push_back({r.i64(i, 0), r.i64(i, 1), r.text(i, 2), r.time(i, 3)});
      // ON CONFLICT covers a claim that committed between our snapshot and our lock.
      auto ins = Query(c_,
                       "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) "
                       "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING")
                     .bind(out.back().task_id)
                     .bind(out.back().remind_at)
                     .bind(now)
                     .run();
      if (ins.affected() == 0) out.pop_back();
    }
    return out;
  }

 private:
  // Takes the user's row lock once per write transaction (see the class comment).
  void lock_user(Id user_id) {
    if (!write_ || !locked_.insert(user_id).second) return;
    Query(c_, "SELECT 1 FROM users WHERE id = $1 FOR UPDATE").bind(user_id).run();
  }

  Conn& c_;
  bool write_;
  std::unordered_set<Id> locked_;
};

class PgStore final : public Store {
 public:
  PgStore(std::string url, const StoreOptions& options)
      : url_(std::move(url)),
        busy_ms_(options.busy_timeout_ms),
        // Every connection in use: wait as long as for a lock, then answer busy.
        pool_(
            options.connections, [this] { return std::make_unique<Conn>(url_, busy_ms_); },
            std::chrono::milliseconds(busy_ms_)) {
    auto c = std::make_unique<Conn>(url_, busy_ms_);
    migrate(*c);
    pool_.adopt(std::move(c));
  }

  void transact(Mode mode, const std::function<bool(Tx&)>& fn) override {
    auto conn = pool_.acquire();
    struct Release {
      PgStore* s;
      std::unique_ptr<Conn>& c;
      ~Release() { s->release(std::move(c)); }
    } release{this, conn};

    const bool write = mode == Mode::write;
    if (write)
      conn->exec("BEGIN ISOLATION LEVEL READ COMMITTED");
    else
      conn->defer_read_begin();
    bool commit = false;
    try {
      PgTx tx(*conn, write);
      commit = fn(tx);
    } catch (...) {
      conn->end_read_quietly();
      if (conn->healthy() && conn->in_transaction()) PQclear(PQexec(conn->db(), "ROLLBACK"));
      throw;
    }
    if (write)
      conn->exec(commit ? "COMMIT" : "ROLLBACK");
    else
      conn->end_read();
  }

 private:
  // A connection that broke, or whose transaction could not be ended, is closed rather than
  // handed out again; the next request opens a fresh one.
  void release(std::unique_ptr<Conn> c) {
    if (c && (!c->healthy() || c->in_transaction())) {
      if (c->healthy()) PQclear(PQexec(c->db(), "ROLLBACK"));
      if (!c->healthy() || c->in_transaction()) c.reset();
    }
    pool_.release(std::move(c));
  }

  static void migrate(Conn& c) {
    c.exec("BEGIN");
    try {
      // Several processes may start at once against one database: one migrates, the others
      // wait here and then find nothing left to do.
      c.exec("SELECT pg_advisory_xact_lock(7215030001)");
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
          "BIGINT NOT NULL)");
      int64_t current =
          Query(c, "SELECT coalesce(max(version), 0) FROM schema_migrations").run().i64(0, 0);
      for (const auto& m : postgres_migrations()) {
        if (m.version <= current) continue;
        c.exec(m.sql);
        Query(c, "INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)")
            .bind(static_cast<int64_t>(m.version))
            .bind(quorvia::now())
            .run();
      }
      c.exec("COMMIT");
    } catch (...) {
      if (c.healthy()) PQclear(PQexec(c.db(), "ROLLBACK"));
      throw;
    }
  }

  std::string url_;
  int busy_ms_;
  ConnectionPool<Conn> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& url, const StoreOptions& options) {
  return std::make_unique<PgStore>(url, options);
}

}  // namespace quorvia::server

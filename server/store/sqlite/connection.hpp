// A pooled SQLite connection and the statement helper every query goes through.
#pragma once
#include <sqlite3.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "store/records.hpp"
#include "store/sqlite/error.hpp"
#include "store/store.hpp"

namespace quorvia::server::sqlite {

inline int64_t ms(TimePoint t) { return t.time_since_epoch().count(); }
inline TimePoint from_ms(int64_t v) { return TimePoint(std::chrono::milliseconds(v)); }

// One connection with its cache of prepared statements. Used by one thread at a time.
class Conn {
 public:
  Conn(const std::string& path, const StoreOptions& options);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void exec(const char* sql);
  // Rolls back the open transaction, if any, ignoring errors (the caller is already failing).
  void rollback_quietly();
  // Keyed by the address of the SQL text: every statement is a string literal or a static.
  sqlite3_stmt* prepare(const char* sql);
  sqlite3* db() { return db_; }
  // Runs a cached statement without parameters (BEGIN, COMMIT, …): cheaper than parsing it anew.
  void run_cached(const char* sql);

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

// A bound use of a cached statement; resets it when done.
class Stmt {
 public:
  Stmt(Conn& c, const char* sql) : c_(c), s_(c.prepare(sql)) {}
  ~Stmt() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int64_t v) {
    check(sqlite3_bind_int64(s_, ++n_, v));
    return *this;
  }
  Stmt& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Stmt& bind(bool v) { return bind(static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind(TimePoint t) { return bind(ms(t)); }
  Stmt& bind(const std::string& v) {
    check(sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bind(const char* v) { return bind(std::string(v)); }
  Stmt& blob(const std::string& v) {
    check(sqlite3_bind_blob(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& null() {
    check(sqlite3_bind_null(s_, ++n_));
    return *this;
  }
  template <class T>
  Stmt& bind(const std::optional<T>& v) {
    return v ? bind(*v) : null();
  }

  // True while there is a row.
  bool step() {
    rc_ = sqlite3_step(s_);
    if (rc_ == SQLITE_ROW) return true;
    if (rc_ == SQLITE_DONE) return false;
    fail(c_.db(), rc_, "query failed");
  }
  // Runs to the end; false on a constraint violation.
  bool run_allowing_constraint() {
    rc_ = sqlite3_step(s_);
    if (rc_ == SQLITE_DONE || rc_ == SQLITE_ROW) return true;
    if ((rc_ & 0xff) == SQLITE_CONSTRAINT) return false;
    fail(c_.db(), rc_, "query failed");
  }
  void run() {
    while (step()) {
    }
  }
  int changes() { return sqlite3_changes(c_.db()); }

  bool is_null(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int64_t i64(int i) { return sqlite3_column_int64(s_, i); }
  int i32(int i) { return sqlite3_column_int(s_, i); }
  bool boolean(int i) { return i64(i) != 0; }
  std::string text(int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }
  std::optional<std::string> opt_text(int i) {
    return is_null(i) ? std::nullopt : std::optional(text(i));
  }
  std::optional<int64_t> opt_i64(int i) {
    return is_null(i) ? std::nullopt : std::optional(i64(i));
  }
  TimePoint time(int i) { return from_ms(i64(i)); }
  std::optional<TimePoint> opt_time(int i) {
    return is_null(i) ? std::nullopt : std::optional(time(i));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(c_.db(), rc, "bind failed");
  }
  Conn& c_;
  sqlite3_stmt* s_;
  int n_ = 0;
  int rc_ = 0;
};

}  // namespace quorvia::server::sqlite

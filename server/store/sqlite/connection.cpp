#include "store/sqlite/connection.hpp"

#include <string>

#include "store/sqlite/error.hpp"

namespace quorvia::server::sqlite {

Conn::Conn(const std::string& path, const StoreOptions& options) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw StoreError("can't open database " + path + ": " + msg);
  }
  // The busy timeout must come before the pragmas, or concurrent opens fail with "database is
  // locked".
  sqlite3_busy_timeout(db_, options.busy_timeout_ms);
  exec("PRAGMA journal_mode=WAL");
  exec(options.sqlite_synchronous_full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA cache_size=-32768");
  exec("PRAGMA temp_store=MEMORY");
  // Reads map pages instead of copying them into each connection's cache.
  exec("PRAGMA mmap_size=268435456");
}

Conn::~Conn() {
  for (auto& [_, s] : stmts_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void Conn::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "statement failed");
}

void Conn::rollback_quietly() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

sqlite3_stmt* Conn::prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "prepare failed");
  // Values are bound by position, so the statements shared with PostgreSQL ($1, $2, …) must
  // name each number first in order ($n then stands at position n).
  for (int i = 1, n = sqlite3_bind_parameter_count(s); i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(s, i);
    if (name && name != "$" + std::to_string(i)) {
      sqlite3_finalize(s);
      throw StoreError(std::string("parameters out of order in: ") + sql);
    }
  }
  stmts_.emplace(sql, s);
  return s;
}

void Conn::run_cached(const char* sql) {
  sqlite3_stmt* s = prepare(sql);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db_, rc, std::string(sql) + " failed");
}

}  // namespace quorvia::server::sqlite

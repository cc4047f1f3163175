#include "store/sqlite/connection.hpp"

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

sqlite3_stmt* Conn::prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "prepare failed");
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

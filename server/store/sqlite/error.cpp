/*
 * Turns an SQLite result code into the store's exceptions: busy or locked as StoreBusy, disk full
 * as StoreFull, anything else as StoreError.
 */
#include "store/sqlite/error.hpp"

#include <string>

#include "store/store.hpp"

namespace quorvia::server::sqlite {

void fail(sqlite3* db, int rc, std::string_view what) {
  std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  // Extended codes keep the primary code in the low byte.
  int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw StoreBusy(msg);
  if (primary == SQLITE_FULL) throw StoreFull(msg);
  throw StoreError(msg);
}

}  // namespace quorvia::server::sqlite

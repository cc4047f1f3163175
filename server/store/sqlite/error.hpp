// SQLite result codes as the store's exceptions.
#pragma once
#include <sqlite3.h>

#include <string_view>

namespace quorvia::server::sqlite {

// Throws StoreBusy when rc says another connection holds the lock past the busy timeout,
// StoreError otherwise; what names the operation.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what);

}  // namespace quorvia::server::sqlite

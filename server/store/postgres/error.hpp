// libpq failures as the store's exceptions.
#pragma once
#include <libpq-fe.h>

#include <string_view>

namespace quorvia::server::postgres {

// Throws StoreBusy when the database is busy rather than broken (a lock or statement timeout),
// StoreError otherwise; res may be null (then the connection's message is used), what names the
// operation. The message names the SQLSTATE when there is one; a lost connection has none.
[[noreturn]] void fail(PGconn* db, const PGresult* res, std::string_view what);

}  // namespace quorvia::server::postgres

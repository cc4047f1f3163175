#pragma once
#include <memory>
#include <string>

#include "store/store.hpp"

namespace quorvia::server {

// url: a libpq connection URI ("postgres://user@host:port/db", also "postgresql://"), passed
// to libpq unchanged. Applies pending migrations; throws StoreError when the server can't be
// reached or the schema can't be brought up to date. options.busy_timeout_ms bounds the wait
// for a row lock and for a free connection (then StoreBusy).
std::unique_ptr<Store> open_postgres_store(const std::string& url, const StoreOptions& options);

}  // namespace quorvia::server

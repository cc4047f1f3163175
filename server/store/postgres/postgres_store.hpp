#pragma once
#include <memory>
#include <string>

#include "store/store.hpp"

namespace quorvia::server {

// url: postgres://user@host:port/db (or postgresql://). Applies pending migrations.
std::unique_ptr<Store> open_postgres_store(const std::string& url, const StoreOptions& options);

}  // namespace quorvia::server

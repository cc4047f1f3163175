#pragma once
#include <memory>
#include <string>

#include "store/store.hpp"

namespace quorvia::server {

// path: a file path (created when missing) or ":memory:"-like names are not supported, since
// every connection of the pool must see the same database.
std::unique_ptr<Store> open_sqlite_store(const std::string& path, const StoreOptions& options);

// Copies a consistent snapshot of the database at `from` (which may be in use) to `to`.
void backup_sqlite_database(const std::string& from, const std::string& to);

}  // namespace quorvia::server

// Chooses the backend by the database URL.
#include "store/postgres/postgres_store.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "store/store.hpp"

namespace quorvia::server {

std::unique_ptr<Store> open_store(const std::string& url, const StoreOptions& options) {
  if (url.rfind("postgres://", 0) == 0 || url.rfind("postgresql://", 0) == 0)
    return open_postgres_store(url, options);
  std::string path = url;
  if (url.rfind("sqlite:", 0) == 0) {
    path = url.substr(7);
  } else if (url.find("://") != std::string::npos) {
    throw StoreError("unsupported database URL (expected sqlite:PATH or postgres://…): " +
                     url.substr(0, url.find("://") + 3));
  }
  if (path.empty()) throw StoreError("the database path is empty");
  return open_sqlite_store(path, options);
}

}  // namespace quorvia::server

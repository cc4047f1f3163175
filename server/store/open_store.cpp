// Chooses the backend by the database URL.
#include "store/postgres/postgres_store.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "store/store.hpp"

namespace quorvia::server {

namespace {
bool is_postgres(const std::string& url) {
  return url.rfind("postgres://", 0) == 0 || url.rfind("postgresql://", 0) == 0;
}

std::string sqlite_path(const std::string& url) {
  std::string path = url;
  if (url.rfind("sqlite:", 0) == 0) {
    path = url.substr(7);
  } else if (url.find("://") != std::string::npos) {
    throw StoreError("unsupported database URL (expected sqlite:PATH or postgres://…): " +
                     url.substr(0, url.find("://") + 3));
  }
  if (path.empty()) throw StoreError("the database path is empty");
  return path;
}

// Tasks made before search existed get their search text here, in batches, so that no write
// transaction holds the database for long; a task written meanwhile has its text already.
void fill_search_text(Store& store) {
  constexpr int kBatch = 500;
  int64_t filled = kBatch;
  while (filled == kBatch) {
    store.transact(Store::Mode::write, [&](Tx& tx) {
      filled = tx.fill_missing_search_text(kBatch);
      return true;
    });
  }
}
}  // namespace

std::unique_ptr<Store> open_store(const std::string& url, const StoreOptions& options) {
  auto store = is_postgres(url) ? open_postgres_store(url, options)
                                : open_sqlite_store(sqlite_path(url), options);
  fill_search_text(*store);
  return store;
}

void backup_database(const std::string& url, const std::string& to) {
  if (is_postgres(url))
    throw StoreError(
        "PostgreSQL databases are backed up with pg_dump, for example: pg_dump "
        "--format=custom --file=FILE 'postgres://…'");
  backup_sqlite_database(sqlite_path(url), to);
}

}  // namespace quorvia::server

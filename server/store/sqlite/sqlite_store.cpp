#include "store/sqlite/sqlite_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "store/migrations.hpp"
#include "store/pool.hpp"
#include "store/sql/migrate.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/group_commit.hpp"
#include "store/sqlite/transaction.hpp"

namespace quorvia::server {
namespace {

// Makes an empty file only its owner may read, unless one exists: SQLite gives a new database
// the default mode (world-readable under the usual umask), and its -wal and -shm files copy the
// database file's mode. The board holds password hashes, sessions and sealed vault items.
void create_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

using sqlite::Conn;
using sqlite::Stmt;
using sqlite::with_tx;

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, const StoreOptions& options)
      : path_(std::move(path)),
        options_(options),
        pool_(options.connections, [this] { return std::make_unique<Conn>(path_, options_); }) {
    if (path_ != ":memory:" && path_.rfind("file:", 0) != 0) create_private_file(path_);
    auto c = std::make_unique<Conn>(path_, options_);
    migrate(*c);
    pool_.adopt(std::move(c));
    // Writes go to the committer's own connection; the pool's serve the reads. Waiting for
    // company pays only when a commit is an fsync: without one, the wait costs more than it saves
    // (creates at 8 writers ran at 0.36 of ungrouped NORMAL with a 1 ms wait).
    if (options_.sqlite_group_commit) {
      sqlite::GroupCommitOptions group;
      if (!options_.sqlite_synchronous_full) group.max_wait = std::chrono::microseconds(0);
      committer_ =
          std::make_unique<sqlite::GroupCommitter>(std::make_unique<Conn>(path_, options_), group);
    }
  }

  void transact(Mode mode, const std::function<bool(Tx&)>& fn) override {
    if (mode == Mode::write && committer_) return committer_->run(fn);
    auto conn = pool_.acquire();
    struct Release {
      ConnectionPool<Conn>& pool;
      std::unique_ptr<Conn>& c;
      ~Release() {
        // A failed COMMIT can leave the transaction open; never hand such a connection out again.
        if (c) c->rollback_quietly();
        pool.release(std::move(c));
      }
    } release{pool_, conn};

    static constexpr const char* kBeginWrite = "BEGIN IMMEDIATE";
    static constexpr const char* kBeginRead = "BEGIN";
    static constexpr const char* kCommit = "COMMIT";
    static constexpr const char* kRollback = "ROLLBACK";
    conn->run_cached(mode == Mode::write ? kBeginWrite : kBeginRead);
    bool commit = false;
    try {
      commit = with_tx(*conn, fn);
    } catch (...) {
      // SQLite may have rolled back already (after some errors); the guard in Release covers the
      // rest.
      conn->rollback_quietly();
      throw;
    }
    conn->run_cached(commit ? kCommit : kRollback);
  }

 private:
  static void migrate(Conn& c) {
    // BEGIN IMMEDIATE takes the write lock at once: another process starting on the same file
    // waits (busy timeout) and then finds nothing left to do.
    sql::apply_migrations<Stmt>(c, "BEGIN IMMEDIATE", sqlite_migrations());
  }

  std::string path_;
  StoreOptions options_;
  ConnectionPool<Conn> pool_;
  std::unique_ptr<sqlite::GroupCommitter> committer_;  // null: each write commits on its own
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, const StoreOptions& options) {
  return std::make_unique<SqliteStore>(path, options);
}

void backup_sqlite_database(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) throw StoreError("no database at " + from);
  if (to.empty()) throw StoreError("backup needs --to FILE");
  if (fs::equivalent(from, to, ec)) throw StoreError("the backup can't overwrite the database");
  std::string partial = to + ".partial";
  fs::remove(partial, ec);
  create_private_file(partial);

  auto close = [](sqlite3* db) { sqlite3_close_v2(db); };
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(from.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, decltype(close)> src(raw, close);
  if (rc != SQLITE_OK) throw StoreError("can't open " + from + ": " + sqlite3_errstr(rc));
  sqlite3_busy_timeout(src.get(), 5000);
  raw = nullptr;
  rc = sqlite3_open_v2(partial.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, decltype(close)> dst(raw, close);
  if (rc != SQLITE_OK) throw StoreError("can't write " + partial + ": " + sqlite3_errstr(rc));

  // The online backup API copies a consistent snapshot while the service keeps writing.
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  if (!b) throw StoreError(std::string("backup failed: ") + sqlite3_errmsg(dst.get()));
  for (int tries = 0; tries < 600; ++tries) {
    rc = sqlite3_backup_step(b, 1024);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      sqlite3_sleep(50);
    } else if (rc != SQLITE_OK) {
      break;
    }
  }
  rc = sqlite3_backup_finish(b) == SQLITE_OK && rc == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  std::string check;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(dst.get(), "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  std::string why = sqlite3_errmsg(dst.get());
  dst.reset();
  if (rc != SQLITE_OK || check != "ok") {
    fs::remove(partial, ec);
    create_private_file(partial);
    throw StoreError("backup failed: " + (check.empty() || check == "ok" ? why : check));
  }
  fs::rename(partial, to, ec);
  if (ec) throw StoreError("can't move the backup to " + to + ": " + ec.message());
}

}  // namespace quorvia::server

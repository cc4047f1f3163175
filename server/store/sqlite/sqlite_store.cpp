#include "store/sqlite/sqlite_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "store/migrations.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/transaction.hpp"

namespace quorvia::server {
namespace {

using sqlite::Conn;
using sqlite::Stmt;
using sqlite::with_tx;

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, const StoreOptions& options)
      : path_(std::move(path)), options_(options), max_(std::max(1, options.connections)) {
    auto c = std::make_unique<Conn>(path_, options_);
    migrate(*c);
    free_.push_back(std::move(c));
    created_ = 1;
  }

  void transact(Mode mode, const std::function<bool(Tx&)>& fn) override {
    auto conn = acquire();
    struct Release {
      SqliteStore* s;
      std::unique_ptr<Conn>& c;
      ~Release() {
        // A failed COMMIT can leave the transaction open; never hand such a connection out again.
        if (c && !sqlite3_get_autocommit(c->db()))
          sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        s->release(std::move(c));
      }
    } release{this, conn};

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
      if (!sqlite3_get_autocommit(conn->db()))
        sqlite3_exec(conn->db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    conn->run_cached(commit ? kCommit : kRollback);
  }

 private:
  std::unique_ptr<Conn> acquire() {
    std::unique_lock lock(m_);
    for (;;) {
      if (!free_.empty()) {
        auto c = std::move(free_.back());
        free_.pop_back();
        return c;
      }
      if (created_ < max_) {
        ++created_;
        lock.unlock();
        try {
          return std::make_unique<Conn>(path_, options_);
        } catch (...) {
          std::lock_guard again(m_);
          --created_;
          throw;
        }
      }
      cv_.wait(lock);
    }
  }

  void release(std::unique_ptr<Conn> c) {
    {
      std::lock_guard lock(m_);
      free_.push_back(std::move(c));
    }
    cv_.notify_one();
  }

  static void migrate(Conn& c) {
    c.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
        "INTEGER NOT NULL)");
    c.exec("BEGIN IMMEDIATE");
    try {
      int64_t current = 0;
      {
        Stmt s(c, "SELECT coalesce(max(version), 0) FROM schema_migrations");
        s.step();
        current = s.i64(0);
      }
      for (const auto& m : sqlite_migrations()) {
        if (m.version <= current) continue;
        c.exec(m.sql);
        Stmt s(c, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
        s.bind(static_cast<int64_t>(m.version)).bind(quorvia::now()).run();
      }
      c.exec("COMMIT");
    } catch (...) {
      c.exec("ROLLBACK");
      throw;
    }
  }

  std::string path_;
  StoreOptions options_;
  int max_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> free_;
  int created_ = 0;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, const StoreOptions& options) {
  return std::make_unique<SqliteStore>(path, options);
}

}  // namespace quorvia::server

#include "store/postgres/postgres_store.hpp"

#include "store/migrations.hpp"
#include "store/pool.hpp"
#include "store/postgres/connection.hpp"
#include "store/postgres/transaction.hpp"
#include "store/sql/migrate.hpp"

namespace quorvia::server {
namespace {

using postgres::Conn;
using postgres::Stmt;
using postgres::with_tx;

class PgStore final : public Store {
 public:
  PgStore(std::string url, const StoreOptions& options)
      : url_(std::move(url)),
        busy_ms_(options.busy_timeout_ms),
        // Every connection in use: wait as long as for a lock, then answer busy.
        pool_(
            options.connections, [this] { return std::make_unique<Conn>(url_, busy_ms_); },
            std::chrono::milliseconds(busy_ms_)) {
    auto c = std::make_unique<Conn>(url_, busy_ms_);
    migrate(*c);
    pool_.adopt(std::move(c));
  }

  void transact(Mode mode, const std::function<bool(Tx&)>& fn) override {
    auto conn = pool_.acquire();
    struct Release {
      PgStore* s;
      std::unique_ptr<Conn>& c;
      ~Release() { s->release(std::move(c)); }
    } release{this, conn};

    // The last read's COMMIT was sent without waiting: read its answer first.
    if (!conn->settle()) {
      conn.reset();
      conn = std::make_unique<Conn>(url_, busy_ms_);
    }
    const bool write = mode == Mode::write;
    if (write)
      conn->defer_write_begin();
    else
      conn->defer_read_begin();
    bool commit = false;
    try {
      commit = with_tx(*conn, write, fn);
    } catch (...) {
      conn->rollback_quietly();
      throw;
    }
    if (!write)
      conn->end_read();
    else if (conn->begin_pending())
      conn->end_read_quietly();  // no statement ran: no transaction to end
    else
      conn->exec(commit ? "COMMIT" : "ROLLBACK");
  }

 private:
  // A connection that broke, or whose transaction could not be ended, is closed rather than
  // handed out again; the next request opens a fresh one.
  void release(std::unique_ptr<Conn> c) {
    if (c && (!c->healthy() || c->in_transaction())) {
      c->rollback_quietly();
      if (!c->healthy() || c->in_transaction()) c.reset();
    }
    pool_.release(std::move(c));
  }

  static void migrate(Conn& c) {
    // Several processes may start at once against one database: one migrates, the others wait
    // for the lock and then find nothing left to do.
    sql::apply_migrations<Stmt>(c, "BEGIN; SELECT pg_advisory_xact_lock(7215030001)",
                                postgres_migrations());
  }

  std::string url_;
  int busy_ms_;
  ConnectionPool<Conn> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& url, const StoreOptions& options) {
  return std::make_unique<PgStore>(url, options);
}

}  // namespace quorvia::server

// The migration loop shared by the SQL backends: every numbered migration not yet recorded in
// schema_migrations runs, in order, in one transaction with its record.
#pragma once
#include <vector>

#include "common/time.hpp"
#include "store/migrations.hpp"

namespace quorvia::server::sql {

// begin opens the transaction and takes whatever lock keeps two processes from migrating at
// once. Conn: exec(sql) and rollback_quietly().
template <class Stmt, class Conn>
void apply_migrations(Conn& c, const char* begin, const std::vector<Migration>& migrations) {
  c.exec(begin);
  try {
    c.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
        "BIGINT NOT NULL)");
    int64_t current = 0;
    {
      Stmt s(c, "SELECT coalesce(max(version), 0) FROM schema_migrations");
      if (s.step()) current = s.i64(0);
    }
    for (const auto& m : migrations) {
      if (m.version <= current) continue;
      c.exec(m.sql);
      Stmt s(c, "INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)");
      s.bind(static_cast<int64_t>(m.version)).bind(quorvia::now()).run();
    }
    c.exec("COMMIT");
  } catch (...) {
    c.rollback_quietly();
    throw;
  }
}

}  // namespace quorvia::server::sql

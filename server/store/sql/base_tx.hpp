// The ground the shared SQL of each area stands on (accounts_sql.hpp, tasks_sql.hpp, …, stacked
// in common_tx.hpp): the backend's connection and the helpers every area uses. The SQL is written
// once over a backend's connection and statement types. Statements use $1, $2, … (both databases
// read them; SQLite binds them by position, so each number first appears in order). What differs
// between the databases (locking, SKIP LOCKED, how a unique violation is avoided) stays in the
// backend's transaction.cpp, whose Tx derives from CommonTx.
//
// Stmt: Stmt(Conn&, const char* sql), bind(…)/blob(…)/null() in parameter order, step() for
// rows (see rows.hpp), run() to run it to the end, changes() for the rows it changed. Statements
// are cached per connection by the address of their text: pass literals or statics only.
#pragma once
#include "store/store.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt>
class BaseTx : public Tx {
 public:
  explicit BaseTx(Conn& c) : c_(c) {}

  // Called before the first statement about a user in each operation that reads or writes that
  // user's rows; a backend that needs more than its database's own locking takes its lock here.
  void lock_user(Id) override {}

 protected:
  // What the dialect adds to the reminder claim's SELECT to hold the rows it claims until
  // commit; none where writers are in line already (SQLite).
  virtual const char* claim_lock_clause() const { return ""; }

  // The id of an INSERT … RETURNING id.
  static Id returned_id(Stmt& s) {
    if (!s.step()) throw StoreError("an insert answered no id");
    Id id = s.i64(0);
    s.run();
    return id;
  }

  Conn& c_;

  static int64_t one_i64(Stmt&& s) { return one_i64(s); }
  static int64_t one_i64(Stmt& s) {
    if (!s.step()) throw StoreError("a count answered no row");
    return s.i64(0);
  }
};

}  // namespace quorvia::server::sql

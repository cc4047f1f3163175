#include "store/sqlite/transaction.hpp"

#include "store/sql/common_tx.hpp"

namespace quorvia::server::sqlite {
namespace {

// The operations whose SQL is SQLite's own; the rest are in store/sql/common_tx.hpp. Writers
// are serialised (BEGIN IMMEDIATE), so no operation needs a lock of its own.
class SqliteTx final : public sql::CommonTx<Conn, Stmt> {
 public:
  using CommonTx::CommonTx;

  bool link_google(Id user_id, const std::string& sub) override {
    Stmt s(c_, "UPDATE users SET google_sub = $1 WHERE id = $2 AND google_sub IS NULL");
    s.bind(sub).bind(user_id);
    return s.run_allowing_constraint() && s.changes() > 0;
  }
};

}  // namespace

bool with_tx(Conn& c, const std::function<bool(Tx&)>& fn) {
  SqliteTx tx(c);
  return fn(tx);
}

}  // namespace quorvia::server::sqlite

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

 protected:
  // The trigram index (task_search_fts) for three characters or more, else a scan of the user's
  // rows.
  const std::string& search_sql(bool indexed) const override {
    static const std::string with_index = search_select(
        "x.task_id IN (SELECT rowid FROM task_search_fts WHERE task_search_fts MATCH $2)");
    static const std::string by_scan = search_select("instr(x.body, $2) > 0");
    return indexed ? with_index : by_scan;
  }

  // One FTS5 phrase: the text between double quotes, its own quotes doubled.
  std::string search_pattern(const std::string& query, bool indexed) const override {
    if (!indexed) return query;
    std::string out = "\"";
    for (char c : query) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + '"';
  }
};

}  // namespace

bool with_tx(Conn& c, const std::function<bool(Tx&)>& fn) {
  SqliteTx tx(c);
  return fn(tx);
}

}  // namespace quorvia::server::sqlite

#include "store/postgres/transaction.hpp"

#include <unordered_set>
#include <vector>

#include "store/sql/common_tx.hpp"

namespace quorvia::server::postgres {
namespace {

// The operations whose SQL is PostgreSQL's own; the rest are in store/sql/common_tx.hpp.
//
// Concurrency: transactions run at READ COMMITTED, and every write transaction locks the row of
// the user it works for (SELECT … FOR UPDATE) before its first statement about that user. So
// writes of one user run one after another and each sees what the one before committed, which
// is what the board's check-then-write rules (important slots, kept answers) need; writes of
// different users never wait for each other. Reads take no locks and see one snapshot
// (REPEATABLE READ; see Conn::defer_read_begin).
class PgTx final : public sql::CommonTx<Conn, Stmt> {
 public:
  PgTx(Conn& c, bool write) : CommonTx(c), write_(write) {}

  // A write that counts the users decides on the count (the first account is made only while
  // there is none): such writes take turns, as every write does on SQLite.
  int64_t count_users() override {
    if (write_) Stmt(c_, "SELECT pg_advisory_xact_lock(7215030002)").run();
    return CommonTx::count_users();
  }

  bool link_google(Id user_id, const std::string& sub) override {
    lock_user(user_id);
    // A violated unique index would end the whole transaction, so two sign-ins with one new
    // Google account take turns here and the second finds the subject taken.
    Stmt(c_, "SELECT pg_advisory_xact_lock(hashtext($1))").bind(sub).run();
    Stmt s(c_,
           "UPDATE users SET google_sub = $1 WHERE id = $2 AND google_sub IS NULL AND "
           "NOT EXISTS (SELECT 1 FROM users WHERE google_sub = $1) RETURNING id");
    s.bind(sub).bind(user_id);
    return s.step();
  }

  // At READ COMMITTED two transactions could both count below the limit and both add one: a
  // lock per scope and key makes them take turns (held until commit).
  bool count_attempt(const std::string& scope, const std::string& key, int max, TimePoint now,
                     TimePoint expires_at) override {
    Stmt(c_, "SELECT pg_advisory_xact_lock(hashtext($1), hashtext($2))")
        .bind(scope)
        .bind(key)
        .run();
    return CommonTx::count_attempt(scope, key, max, now, expires_at);
  }

  // Another process claiming at the same moment skips the rows locked here instead of waiting.
  const char* claim_lock_clause() const override { return "FOR UPDATE OF r SKIP LOCKED"; }

  // The trigram index (task_search_body) serves LIKE for three characters or more; a shorter
  // query reads the user's rows.
  const std::string& search_sql(bool indexed) const override {
    static const std::string with_index = search_select("x.body LIKE $2");
    static const std::string by_scan = search_select("strpos(x.body, $2) > 0");
    return indexed ? with_index : by_scan;
  }

  // LIKE '%query%' with its wildcards and escape character taken literally.
  std::string search_pattern(const std::string& query, bool indexed) const override {
    if (!indexed) return query;
    std::string out = "%";
    for (char c : query) {
      if (c == '%' || c == '_' || c == '\\') out += '\\';
      out += c;
    }
    return out + '%';
  }

  // Takes the user's row lock once per write transaction (see the class comment).
  void lock_user(Id user_id) override {
    if (!write_ || !locked_.insert(user_id).second) return;
    Stmt(c_, "SELECT 1 FROM users WHERE id = $1 FOR UPDATE").bind(user_id).run();
  }

 private:
  bool write_;
  std::unordered_set<Id> locked_;
};

}  // namespace

bool with_tx(Conn& c, bool write, const std::function<bool(Tx&)>& fn) {
  PgTx tx(c, write);
  return fn(tx);
}

}  // namespace quorvia::server::postgres

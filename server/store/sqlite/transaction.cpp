#include "store/sqlite/transaction.hpp"

#include <vector>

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

  // Reading then marking is exclusive already, writers being serialised.
  std::vector<DueReminder> claim_due_reminders(TimePoint since, TimePoint now, int limit) override {
    Stmt s(c_,
           "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
           "JOIN tasks t ON t.id = r.task_id "
           "WHERE r.remind_at BETWEEN $1 AND $2 AND t.status <> 'DONE' AND NOT EXISTS "
           "(SELECT 1 FROM reminder_deliveries d WHERE d.task_id = r.task_id AND d.remind_at = "
           "r.remind_at) ORDER BY r.remind_at LIMIT $3");
    s.bind(since).bind(now).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) out.push_back(sql::read_due_reminder(s));
    for (const auto& d : out) {
      Stmt mark(c_,
                "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) VALUES ($1, $2, "
                "$3)");
      mark.bind(d.task_id).bind(d.remind_at).bind(now).run();
    }
    return out;
  }
};

}  // namespace

bool with_tx(Conn& c, const std::function<bool(Tx&)>& fn) {
  SqliteTx tx(c);
  return fn(tx);
}

}  // namespace quorvia::server::sqlite

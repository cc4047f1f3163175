// Every store operation whose SQL is the same on SQLite and PostgreSQL: the areas' SQL, one
// header each, stacked on the connection they share (base_tx.hpp). What differs between the
// databases stays in the backend's transaction.cpp, which derives from this class.
#pragma once
#include "store/sql/access_sql.hpp"
#include "store/sql/accounts_sql.hpp"
#include "store/sql/base_tx.hpp"
#include "store/sql/limits_sql.hpp"
#include "store/sql/reminders_sql.hpp"
#include "store/sql/task_parts_sql.hpp"
#include "store/sql/tasks_sql.hpp"
#include "store/sql/vault_sql.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt>
using CommonTxChain = AccessSql<
    Conn, Stmt,
    LimitsSql<
        Conn, Stmt,
        VaultSql<
            Conn, Stmt,
            RemindersSql<
                Conn, Stmt,
                TaskPartsSql<Conn, Stmt,
                             TasksSql<Conn, Stmt, AccountsSql<Conn, Stmt, BaseTx<Conn, Stmt>>>>>>>>;

template <class Conn, class Stmt>
class CommonTx : public CommonTxChain<Conn, Stmt> {
 public:
  using CommonTxChain<Conn, Stmt>::CommonTxChain;
};

}  // namespace quorvia::server::sql

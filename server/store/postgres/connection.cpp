#include "store/postgres/connection.hpp"

#include <algorithm>
#include <charconv>

#include "store/postgres/error.hpp"

namespace quorvia::server::postgres {

Conn::Conn(const std::string& url, int busy_timeout_ms) : db_(PQconnectdb(url.c_str())) {
  if (!db_ || PQstatus(db_) != CONNECTION_OK) {
    std::string msg = db_ ? PQerrorMessage(db_) : "out of memory";
    PQfinish(db_);
    throw StoreError("can't connect to the database: " + msg);
  }
  // A lock wait (another request of the same user) or a statement past these ends as
  // StoreBusy instead of holding a request thread. The values are numbers made here.
  std::string limits = "SET lock_timeout = " + std::to_string(std::max(1, busy_timeout_ms)) +
                       "; SET statement_timeout = 10000; SET client_min_messages = warning";
  exec(limits.c_str());
}

Conn::~Conn() { PQfinish(db_); }

void Conn::exec(const char* sql) {
  ResultPtr r(PQexec(db_, sql));
  auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(db_, r.get(), "query failed");
}

void Conn::rollback_quietly() {
  deferred_ = false;
  if (healthy() && in_transaction()) PQclear(PQexec(db_, "ROLLBACK"));
}

const std::string& Conn::prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  // Appended, not "q" + …: GCC 12 warns falsely (-Wrestrict) on that form at -O2.
  std::string name(1, 'q');
  name += std::to_string(stmts_.size());
  ResultPtr r(PQprepare(db_, name.c_str(), sql, 0, nullptr));
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(db_, r.get(), "prepare failed");
  return stmts_.emplace(sql, std::move(name)).first->second;
}

void Conn::before_statement() {
  if (!deferred_) return;
  if (!ran_first_) {
    ran_first_ = true;
    return;
  }
  deferred_ = false;
  exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void Conn::end_read() {
  deferred_ = false;
  if (in_transaction()) exec("COMMIT");
}

Stmt& Stmt::null() {
  values_.emplace_back();
  nulls_.push_back(true);
  formats_.push_back(0);
  return *this;
}

int64_t Stmt::changes() {
  run();
  const char* n = PQcmdTuples(r_.get());
  int64_t out = 0;
  std::from_chars(n, n + std::char_traits<char>::length(n), out);
  return out;
}

int64_t Stmt::i64(int col) const {
  const char* v = PQgetvalue(r_.get(), row_, col);
  int64_t out = 0;
  std::from_chars(v, v + PQgetlength(r_.get(), row_, col), out);
  return out;
}

void Stmt::execute() {
  c_.before_statement();
  const std::string& name = c_.prepare(sql_);
  std::vector<const char*> ptrs(values_.size());
  std::vector<int> lengths(values_.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    ptrs[i] = nulls_[i] ? nullptr : values_[i].data();
    lengths[i] = static_cast<int>(values_[i].size());
  }
  ResultPtr r(PQexecPrepared(c_.db(), name.c_str(), static_cast<int>(values_.size()), ptrs.data(),
                             lengths.data(), formats_.data(), 0));
  auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(c_.db(), r.get(), "query failed");
  r_ = std::move(r);
  row_ = -1;
}

}  // namespace quorvia::server::postgres

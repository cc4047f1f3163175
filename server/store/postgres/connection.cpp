#include "store/postgres/connection.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "store/postgres/error.hpp"

namespace quorvia::server::postgres {

namespace {
// A request fails (503) rather than waits longer than this for the database.
constexpr int kAnswerWithinMs = 5000;
}  // namespace

Conn::Conn(const std::string& url, int busy_timeout_ms) {
  // Defaults first, then the URL, whose own settings win: an unreachable or frozen server fails
  // the connect in seconds, and keep-alives notice a peer that vanished.
  const char* keys[] = {
      "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
      "dbname",          nullptr};
  const char* values[] = {"2", "1", "5", "2", "2", url.c_str(), nullptr};
  db_ = PQconnectdbParams(keys, values, 1);
  if (!db_ || PQstatus(db_) != CONNECTION_OK) {
    std::string msg = db_ ? PQerrorMessage(db_) : "out of memory";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    PQfinish(db_);
    db_ = nullptr;
    throw StoreBusy("can't connect to the database: " + msg);
  }
  // A lock wait (another request of the same user) or a statement past these ends as
  // StoreBusy instead of holding a request thread. The values are numbers made here.
  std::string limits = "SET lock_timeout = " + std::to_string(std::max(1, busy_timeout_ms)) +
                       "; SET statement_timeout = " + std::to_string(kAnswerWithinMs - 1000) +
                       "; SET client_min_messages = warning";
  exec(limits.c_str());
}

Conn::~Conn() { PQfinish(db_); }

void Conn::exec(const char* sql) {
  if (!PQsendQuery(db_, sql)) fail(db_, nullptr, "query failed");
  ResultPtr r = wait_result();
  auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(db_, r.get(), "query failed");
}

// statement_timeout is the server's own: a server that stopped answering (frozen, or cut off
// without a reset) never sends it. So the wait for an answer is bounded here too; past it the
// connection is closed, to be replaced, and the request fails as busy.
ResultPtr Conn::wait_result() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWithinMs);
  ResultPtr last;
  for (;;) {
    while (PQisBusy(db_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{PQsocket(db_), POLLIN, 0};
      int n = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (n == 0) {
        PQfinish(db_);
        db_ = nullptr;  // healthy() now answers false: the pool drops this connection
        throw StoreBusy("the database did not answer within " +
                        std::to_string(kAnswerWithinMs / 1000) + " s");
      }
      if ((n < 0 && errno != EINTR) || (n > 0 && !PQconsumeInput(db_)))
        fail(db_, nullptr, "query failed");
    }
    ResultPtr r(PQgetResult(db_));
    if (!r) return last;
    // Several statements in one text answer several results: the first failure wins.
    auto st = PQresultStatus(r.get());
    if (!last || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK &&
                  PQresultStatus(last.get()) != PGRES_FATAL_ERROR))
      last = std::move(r);
  }
}

void Conn::rollback_quietly() {
  deferred_ = false;
  if (!healthy() || !in_transaction()) return;
  try {
    exec("ROLLBACK");
  } catch (const StoreError&) {
    // The caller is failing already; a connection left broken is dropped by the pool.
  }
}

const std::string& Conn::prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  // Appended, not "q" + …: GCC 12 warns falsely (-Wrestrict) on that form at -O2.
  std::string name(1, 'q');
  name += std::to_string(stmts_.size());
  if (!PQsendPrepare(db_, name.c_str(), sql, 0, nullptr)) fail(db_, nullptr, "prepare failed");
  ResultPtr r = wait_result();
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(db_, r.get(), "prepare failed");
  return stmts_.emplace(sql, std::move(name)).first->second;
}

bool Conn::before_statement() {
  if (!deferred_) return false;
  if (!ran_first_) {
    ran_first_ = true;
    return false;
  }
  deferred_ = false;
  return true;
}

ResultPtr Conn::run_first_in_transaction(const std::string& name, int n, const char* const* values,
                                         const int* lengths, const int* formats) {
  if (!PQenterPipelineMode(db_) ||
      !PQsendQueryParams(db_, begin_, 0, nullptr, nullptr, nullptr, nullptr, 0) ||
      !PQsendQueryPrepared(db_, name.c_str(), n, values, lengths, formats, 0) ||
      !PQpipelineSync(db_))
    fail(db_, nullptr, "query failed");
  // Each query's results end with a null; the sync point's result ends the pipeline.
  ResultPtr begin = wait_result();
  ResultPtr result = wait_result();
  for (int i = 0; i < 4; ++i) {  // bounded: the sync point comes next
    ResultPtr r = wait_result();
    if (!r || PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
  }
  PQexitPipelineMode(db_);
  for (auto* r : {begin.get(), result.get()}) {
    auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(db_, r, "query failed");
  }
  return result;
}

void Conn::end_read() {
  deferred_ = false;
  if (!in_transaction()) return;
  if (!PQsendQuery(db_, "COMMIT")) fail(db_, nullptr, "query failed");
  commit_sent_ = true;
}

bool Conn::settle() {
  if (!commit_sent_) return healthy();
  commit_sent_ = false;
  try {
    // A read-only transaction has nothing to keep: only a broken connection matters here.
    wait_result();
  } catch (const StoreError&) {
  }
  return healthy() && !in_transaction();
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
  const bool begins = c_.before_statement();
  const std::string& name = c_.prepare(sql_);
  std::vector<const char*> ptrs(values_.size());
  std::vector<int> lengths(values_.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    ptrs[i] = nulls_[i] ? nullptr : values_[i].data();
    lengths[i] = static_cast<int>(values_[i].size());
  }
  const int n = static_cast<int>(values_.size());
  if (begins) {
    r_ = c_.run_first_in_transaction(name, n, ptrs.data(), lengths.data(), formats_.data());
    row_ = -1;
    return;
  }
  if (!PQsendQueryPrepared(c_.db(), name.c_str(), n, ptrs.data(), lengths.data(), formats_.data(),
                           0))
    fail(c_.db(), nullptr, "query failed");
  ResultPtr r = c_.wait_result();
  auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(c_.db(), r.get(), "query failed");
  r_ = std::move(r);
  row_ = -1;
}

}  // namespace quorvia::server::postgres

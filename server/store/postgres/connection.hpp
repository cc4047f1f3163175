// A pooled PostgreSQL connection and the statement helper every query goes through.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/records.hpp"
#include "store/store.hpp"

namespace quorvia::server::postgres {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// One connection with its prepared statements. Used by one thread at a time.
class Conn {
 public:
  // url goes to libpq unchanged. busy_timeout_ms bounds a lock wait (then StoreBusy).
  Conn(const std::string& url, int busy_timeout_ms);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Statements without values only (BEGIN, COMMIT, migrations); several may be given at once.
  void exec(const char* sql);
  // Rolls back the open transaction, if any, ignoring errors (the caller is already failing).
  void rollback_quietly();
  // Keyed by the address of the SQL text: every statement is a literal or a static string.
  // Prepared once per connection; answers the statement's name.
  const std::string& prepare(const char* sql);

  // A read opens its transaction only when a second statement follows the first: a read of one
  // statement (a signed-in request answered from the week cache checks only its token) is then
  // one round trip. The first statement runs on its own snapshot, an instant before the others
  // share theirs; nothing read first (the session, the board version) can make later rows wrong,
  // since they are at least as new. The BEGIN goes in one pipeline with the second statement,
  // and the read's COMMIT is sent without waiting for its answer (see settle): a read of two
  // statements (the caller, then the week) costs two round trips.
  void defer_read_begin() {
    deferred_ = true;
    ran_first_ = false;
    begin_ = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
  }
  // A write's BEGIN goes in one pipeline with its first statement (the caller's session), which
  // saves one of the write's round trips. Unlike a read's, it always opens the transaction.
  void defer_write_begin() {
    deferred_ = true;
    ran_first_ = true;
    begin_ = "BEGIN ISOLATION LEVEL READ COMMITTED";
  }
  // Whether a deferred BEGIN is still unsent (no statement ran): then there is nothing to end.
  bool begin_pending() const { return deferred_; }
  // True when the statement about to run must open the transaction (then run_first_in_transaction).
  bool before_statement();
  // Sends the deferred BEGIN and the prepared statement in one pipeline; answers the statement's
  // result.
  ResultPtr run_first_in_transaction(const std::string& name, int n, const char* const* values,
                                     const int* lengths, const int* formats);
  void end_read_quietly() { deferred_ = false; }
  // Ends the read's transaction, if one opened, without waiting for the answer.
  void end_read();
  // Reads the answer to a COMMIT that end_read sent. False when the connection broke meanwhile
  // (then it must not be used again).
  bool settle();

  // The next result of what was sent, within the time a request may wait (then StoreBusy).
  ResultPtr wait_result();

  bool healthy() const { return db_ && PQstatus(db_) == CONNECTION_OK; }
  // A transaction left open; a read whose COMMIT is on its way is not one.
  bool in_transaction() const { return !commit_sent_ && PQtransactionStatus(db_) != PQTRANS_IDLE; }
  PGconn* db() { return db_; }

 private:
  PGconn* db_ = nullptr;
  std::unordered_map<const char*, std::string> stmts_;
  bool deferred_ = false;
  bool ran_first_ = false;
  const char* begin_ = "";
  bool commit_sent_ = false;
};

// A prepared statement with its values, and then its rows. Values travel apart from the SQL
// text, as text (or binary for bytes), and the server infers their types from where they stand.
// The statement runs at the first step() or run(); rows come as text.
class Stmt {
 public:
  Stmt(Conn& c, const char* sql) : c_(c), sql_(sql) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int64_t v) { return add(std::to_string(v), 0); }
  Stmt& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Stmt& bind(bool v) { return add(v ? "t" : "f", 0); }
  Stmt& bind(TimePoint t) { return bind(static_cast<int64_t>(t.time_since_epoch().count())); }
  Stmt& bind(const std::string& v) { return add(v, 0); }
  Stmt& bind(const char* v) { return add(v, 0); }
  Stmt& blob(const std::string& v) { return add(v, 1); }
  Stmt& null();
  template <class T>
  Stmt& bind(const std::optional<T>& v) {
    return v ? bind(*v) : null();
  }

  // True while there is a row.
  bool step() {
    if (!r_) execute();
    return ++row_ < PQntuples(r_.get());
  }
  void run() {
    if (!r_) execute();
  }
  int64_t changes();

  bool is_null(int col) const { return PQgetisnull(r_.get(), row_, col); }
  std::string text(int col) const {
    return std::string(PQgetvalue(r_.get(), row_, col),
                       static_cast<size_t>(PQgetlength(r_.get(), row_, col)));
  }
  int64_t i64(int col) const;
  int i32(int col) const { return static_cast<int>(i64(col)); }
  bool boolean(int col) const { return PQgetvalue(r_.get(), row_, col)[0] == 't'; }
  TimePoint time(int col) const { return TimePoint(std::chrono::milliseconds(i64(col))); }
  std::optional<std::string> opt_text(int col) const {
    return is_null(col) ? std::nullopt : std::optional(text(col));
  }
  std::optional<int64_t> opt_i64(int col) const {
    return is_null(col) ? std::nullopt : std::optional(i64(col));
  }
  std::optional<TimePoint> opt_time(int col) const {
    return is_null(col) ? std::nullopt : std::optional(time(col));
  }

 private:
  Stmt& add(std::string v, int format) {
    values_.push_back(std::move(v));
    nulls_.push_back(false);
    formats_.push_back(format);
    return *this;
  }
  void execute();

  Conn& c_;
  const char* sql_;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<int> formats_;
  ResultPtr r_;
  int row_ = -1;
};

}  // namespace quorvia::server::postgres

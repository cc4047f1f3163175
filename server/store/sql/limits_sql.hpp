// Kept answers (idempotency) and attempts counted against limits. The SQL both stores share (see
// base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "store/sql/base_tx.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt, class Base>
class LimitsSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  // Reads the kept answer for this user and key, with its columns in the order StoredAnswer takes
  // them; no row means the key was never saved or has been purged.
  std::optional<StoredAnswer> find_answer(Id user_id, const std::string& key) override {
    Stmt s(c_,
           "SELECT fingerprint, status, body, created_at FROM idempotency_keys "
           "WHERE user_id = $1 AND key = $2");
    s.bind(user_id).bind(key);
    if (!s.step()) return std::nullopt;
    return StoredAnswer{s.text(0), s.i32(1), s.text(2), s.time(3)};
  }

  bool save_answer(Id user_id, const std::string& key, const StoredAnswer& a,
                   TimePoint replace_before) override {
    // Takes the backend's per-user lock, if it has one, before the upsert.
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO idempotency_keys (user_id, key, fingerprint, status, body, created_at) "
           "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, key) DO UPDATE SET "
           "fingerprint = excluded.fingerprint, status = excluded.status, body = excluded.body, "
           "created_at = excluded.created_at WHERE idempotency_keys.created_at < $7");
    s.bind(user_id).bind(key).bind(a.fingerprint).bind(a.status).bind(a.body).bind(a.created_at);
    s.bind(replace_before).run();
    // True when the answer was inserted or replaced an older one; a kept answer created at or
    // after replace_before fails the WHERE, stays as it is, and changes() is 0, so false.
    return s.changes() > 0;
  }

  int64_t purge_answers(TimePoint before) override {
    Stmt s(c_, "DELETE FROM idempotency_keys WHERE created_at < $1");
    s.bind(before).run();
    return s.changes();
  }

  // One statement that counts and checks; the backend makes calls for one key take turns.
  bool count_attempt(const std::string& scope, const std::string& key, int max, TimePoint now,
                     TimePoint expires_at) override {
    // The CASTs give types to parameters in a SELECT with no table to take them from. Binding
    // follows first appearance: scope, key, expires_at, now, max. With max 5 and four unexpired
    // rows the count is 4, the row goes in and the call returns true; with five it returns false.
    Stmt s(c_,
           "INSERT INTO attempts (scope, key, expires_at) SELECT CAST($1 AS TEXT), CAST($2 AS "
           "TEXT), CAST($3 AS BIGINT) WHERE (SELECT count(*) FROM attempts WHERE scope = $1 AND "
           "key = $2 AND expires_at > $4) < $5");
    s.bind(scope).bind(key).bind(expires_at).bind(now).bind(max).run();
    return s.changes() > 0;
  }

  // Removes only the newest attempt for the scope and key, whether or not it has expired.
  void take_back_attempt(const std::string& scope, const std::string& key) override {
    Stmt s(c_,
           "DELETE FROM attempts WHERE id = (SELECT max(id) FROM attempts WHERE scope = $1 AND "
           "key = $2)");
    s.bind(scope).bind(key).run();
  }

  int64_t purge_attempts(TimePoint now) override {
    Stmt s(c_, "DELETE FROM attempts WHERE expires_at <= $1");
    s.bind(now).run();
    return s.changes();
  }

 protected:
  using Base::c_;
  using Base::one_i64;
  using Base::returned_id;
};

}  // namespace quorvia::server::sql

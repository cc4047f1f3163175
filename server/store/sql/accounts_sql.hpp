// Accounts: users and their sessions. The SQL both stores share (see base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "store/sql/base_tx.hpp"
#include "store/sql/rows.hpp"

namespace quorvia::server::sql {

// User, session and invite SQL layered on Base. Methods that name a user id call lock_user first,
// including plain reads such as find_user and list_sessions. Lookups by email, Google subject or
// hash do not.
template <class Conn, class Stmt, class Base>
class AccountsSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  // A bare count; PgTx overrides this to take an advisory lock first in write transactions.
  int64_t count_users() override { return one_i64(Stmt(c_, "SELECT count(*) FROM users")); }

  std::optional<User> find_user(Id id) override {
    lock_user(id);
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = $1";
    Stmt s(c_, sql.c_str());
    s.bind(id);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<UserCredentials> find_user_by_email(const std::string& email) override {
    static const std::string sql = std::string("SELECT ") + kUserCols +
                                   ", u.password_hash FROM users u WHERE u.email_key = $1";
    Stmt s(c_, sql.c_str());
    s.bind(ascii_lower(email));
    if (!s.step()) return std::nullopt;
    // kUserCols fills columns 0 to 9 here, so the appended password_hash is column 10.
    return UserCredentials{read_user(s, 0), s.opt_text(10)};
  }

  std::optional<std::string> password_hash(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT password_hash FROM users WHERE id = $1");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    // Nullopt both when the user doesn't exist and when the stored hash is null.
    return s.opt_text(0);
  }

  std::optional<User> find_user_by_google_sub(const std::string& sub) override {
    static const std::string sql =
        std::string("SELECT ") + kUserCols + " FROM users u WHERE u.google_sub = $1";
    Stmt s(c_, sql.c_str());
    s.bind(sub);
    if (!s.step()) return std::nullopt;
    return read_user(s, 0);
  }

  std::optional<User> create_user(const NewUser& u) override {
    // ON CONFLICT instead of a violated constraint: on PostgreSQL an error ends the transaction.
    std::optional<std::string> key;
    if (u.email) key = ascii_lower(*u.email);
    Id id = 0;
    {
      Stmt s(c_,
             "INSERT INTO users (email, email_key, name, password_hash, created_at) "
             "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING RETURNING id");
      s.bind(u.email).bind(key).bind(u.name).bind(u.password_hash).bind(u.created_at);
      // No row back means the email key was already taken, and DO NOTHING skipped the insert.
      if (!s.step()) return std::nullopt;
      id = s.i64(0);
    }
    // Read back through find_user so that columns the insert left to their defaults arrive filled;
    // this also takes the new user's lock.
    return find_user(id);
  }

  void update_profile(Id user_id, const ProfileChanges& ch) override {
    lock_user(user_id);
    // An empty optional binds null, so each coalesce keeps the stored value. For example, with
    // only name set, slots, calendar and week start stay as they are.
    Stmt s(c_,
           "UPDATE users SET name = coalesce($1, name), important_slots = coalesce($2, "
           "important_slots), calendar = coalesce($3, calendar), week_start_day = coalesce($4, "
           "week_start_day) WHERE id = $5");
    s.bind(ch.name)
        .bind(ch.important_slots)
        .bind(ch.calendar)
        .bind(ch.week_start_day)
        .bind(user_id)
        .run();
  }

  void set_password(Id user_id, const std::string& hash,
                    const std::optional<std::string>& email) override {
    lock_user(user_id);
    // Setting an email also rewrites email_key, keeping find_user_by_email and the unique key in
    // step with it.
    if (email) {
      Stmt s(c_, "UPDATE users SET password_hash = $1, email = $2, email_key = $3 WHERE id = $4");
      s.bind(hash).bind(*email).bind(ascii_lower(*email)).bind(user_id).run();
    } else {
      Stmt s(c_, "UPDATE users SET password_hash = $1 WHERE id = $2");
      s.bind(hash).bind(user_id).run();
    }
  }

  Id create_session(Id user_id, const std::string& token_hash, const std::string& user_agent,
                    TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO sessions (user_id, token_hash, user_agent, created_at, last_seen_at) "
           "VALUES ($1, $2, $3, $4, $4) RETURNING id");
    s.bind(user_id).blob(token_hash).bind(user_agent).bind(now);
    return returned_id(s);
  }

  std::optional<Tx::SessionUser> find_session(const std::string& token_hash) override {
    static const std::string sql =
        std::string("SELECT s.id, s.user_agent, s.created_at, s.last_seen_at, ") + kUserCols +
        " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = $1";
    Stmt s(c_, sql.c_str());
    s.blob(token_hash);
    if (!s.step()) return std::nullopt;
    Tx::SessionUser out;
    // The four session columns come first, so the user's columns start at index 4.
    out.user = read_user(s, 4);
    out.session = Session{s.i64(0), out.user.id, s.text(1), s.time(2), s.time(3)};
    return out;
  }

  void touch_session(Id session_id, TimePoint now) override {
    Stmt s(c_, "UPDATE sessions SET last_seen_at = $1 WHERE id = $2");
    s.bind(now).bind(session_id).run();
  }

  std::vector<Session> list_sessions(Id user_id) override {
    lock_user(user_id);
    // Most recently seen first; sessions seen at the same instant fall back to the higher id.
    Stmt s(c_,
           "SELECT id, user_agent, created_at, last_seen_at FROM sessions WHERE user_id = $1 "
           "ORDER BY last_seen_at DESC, id DESC");
    s.bind(user_id);
    std::vector<Session> out;
    while (s.step()) out.push_back({s.i64(0), user_id, s.text(1), s.time(2), s.time(3)});
    return out;
  }

  bool delete_session(Id user_id, Id session_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM sessions WHERE id = $1 AND user_id = $2");
    s.bind(session_id).bind(user_id).run();
    return s.changes() > 0;
  }

  // Returns how many rows were deleted. If keep_session_id isn't one of the user's sessions, every
  // session of the user is deleted.
  int64_t delete_other_sessions(Id user_id, Id keep_session_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM sessions WHERE user_id = $1 AND id <> $2");
    s.bind(user_id).bind(keep_session_id).run();
    return s.changes();
  }

  void create_invite(Id user_id, const std::string& token_hash, TimePoint now,
                     TimePoint expires_at) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO invites (created_by, token_hash, created_at, expires_at) "
           "VALUES ($1, $2, $3, $4)");
    s.bind(user_id).blob(token_hash).bind(now).bind(expires_at).run();
  }

  int64_t count_open_invites(Id user_id, TimePoint now) override {
    lock_user(user_id);
    // Open means unused and expiring strictly after now; an invite whose expires_at equals now no
    // longer counts.
    Stmt s(c_,
           "SELECT count(*) FROM invites WHERE created_by = $1 AND used_at IS NULL "
           "AND expires_at > $2");
    s.bind(user_id).bind(now);
    return one_i64(s);
  }

  // Only a check that claims nothing, so use_invite can still fail for a link seen open here.
  bool invite_is_open(const std::string& token_hash, TimePoint now) override {
    Stmt s(c_,
           "SELECT 1 FROM invites WHERE token_hash = $1 AND used_at IS NULL AND expires_at > $2");
    s.blob(token_hash).bind(now);
    return s.step();
  }

  bool use_invite(const std::string& token_hash, Id used_by, TimePoint now) override {
    // One statement decides, so two sign-ups racing for one link cannot both have it.
    Stmt s(c_,
           "UPDATE invites SET used_by = $1, used_at = $2 "
           "WHERE token_hash = $3 AND used_at IS NULL AND expires_at > $4");
    // Bind order follows the placeholders $1 to $4, so now is bound twice: once as used_at and
    // once for the expiry test.
    s.bind(used_by).bind(now).blob(token_hash).bind(now).run();
    // Exactly one row means this call took the invite; zero means it was already used, expired or
    // unknown.
    return s.changes() == 1;
  }

 protected:
  using Base::c_;
  using Base::one_i64;
  using Base::returned_id;
};

}  // namespace quorvia::server::sql

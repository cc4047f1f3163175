// API tokens, calendar feeds and OpenID Connect identities. The SQL both stores share (see
// base_tx.hpp).
#pragma once
#include <string>
#include <vector>

#include "store/sql/base_tx.hpp"
#include "store/sql/rows.hpp"

namespace quorvia::server::sql {

// Token, feed and sign-in SQL layered on Base. Every method that takes a user id to change or list
// that user's rows calls lock_user first. Lookups by hash and the touch updates, which have only a
// token or feed id, don't.
template <class Conn, class Stmt, class Base>
class AccessSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  Id create_api_token(Id user_id, const std::string& token_hash, const std::string& name,
                      const std::string& scopes, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO api_tokens (user_id, token_hash, name, scopes, created_at) "
           "VALUES ($1, $2, $3, $4, $5) RETURNING id");
    // The hash goes in with blob, not bind, here and in every hash lookup, so stored and searched
    // values are bound alike.
    s.bind(user_id).blob(token_hash).bind(name).bind(scopes).bind(now);
    return returned_id(s);
  }

  std::optional<AccessTx::TokenUser> find_api_token(const std::string& token_hash) override {
    // Built once. The five token columns come first, so the user's columns start at index 5 for
    // read_user.
    static const std::string sql =
        std::string("SELECT t.id, t.name, t.scopes, t.created_at, t.last_used_at, ") + kUserCols +
        " FROM api_tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash = $1";
    Stmt s(c_, sql.c_str());
    s.blob(token_hash);
    if (!s.step()) return std::nullopt;
    AccessTx::TokenUser out;
    out.user = read_user(s, 5);
    // The owner id comes from the joined user row rather than from a token column.
    out.token = ApiToken{s.i64(0), out.user.id, s.text(1), s.text(2), s.time(3), s.opt_time(4)};
    return out;
  }

  // Takes only the token id, so no user lock is taken; an unknown id updates nothing.
  void touch_api_token(Id token_id, TimePoint now) override {
    Stmt s(c_, "UPDATE api_tokens SET last_used_at = $1 WHERE id = $2");
    s.bind(now).bind(token_id).run();
  }

  // Highest id first; user_id is filled from the argument, not read back.
  std::vector<ApiToken> list_api_tokens(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, name, scopes, created_at, last_used_at FROM api_tokens WHERE user_id = $1 "
           "ORDER BY id DESC");
    s.bind(user_id);
    std::vector<ApiToken> out;
    while (s.step())
      out.push_back({s.i64(0), user_id, s.text(1), s.text(2), s.time(3), s.opt_time(4)});
    return out;
  }

  bool delete_api_token(Id user_id, Id token_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM api_tokens WHERE id = $1 AND user_id = $2");
    s.bind(token_id).bind(user_id).run();
    // False both when the id doesn't exist and when it belongs to another user, since the WHERE
    // also matches user_id.
    return s.changes() > 0;
  }

  CalendarFeed create_feed(Id user_id, const std::string& secret_hash, const CalendarFeed& feed,
                           TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO calendar_feeds (user_id, secret_hash, name, scope, show_titles, "
           "created_at) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id");
    s.bind(user_id)
        .blob(secret_hash)
        .bind(feed.name)
        .bind(feed.scope)
        .bind(feed.show_titles)
        .bind(now);
    // The answer starts as a copy of the input, so content_hash and changed_at come back as passed
    // in. Only the id, owner, creation time and last use are set here.
    CalendarFeed out = feed;
    out.id = returned_id(s);
    out.user_id = user_id;
    out.created_at = now;
    out.last_used_at.reset();
    return out;
  }

  std::optional<CalendarFeed> find_feed(const std::string& secret_hash) override {
    Stmt s(c_,
           "SELECT id, user_id, name, scope, show_titles, created_at, last_used_at, content_hash, "
           "changed_at FROM "
           "calendar_feeds WHERE secret_hash = $1");
    s.blob(secret_hash);
    if (!s.step()) return std::nullopt;
    // Uses the same column list as list_feeds, which read_feed depends on.
    return read_feed(s);
  }

  void touch_feed(Id feed_id, TimePoint now) override {
    Stmt s(c_, "UPDATE calendar_feeds SET last_used_at = $1 WHERE id = $2");
    s.bind(now).bind(feed_id).run();
  }

  // Plain bind here: the content hash is read back as text, unlike the secret hash.
  void set_feed_content(Id feed_id, const std::string& content_hash, TimePoint now) override {
    Stmt s(c_, "UPDATE calendar_feeds SET content_hash = $1, changed_at = $2 WHERE id = $3");
    s.bind(content_hash).bind(now).bind(feed_id).run();
  }

  std::vector<CalendarFeed> list_feeds(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, user_id, name, scope, show_titles, created_at, last_used_at, content_hash, "
           "changed_at FROM "
           "calendar_feeds WHERE user_id = $1 ORDER BY id DESC");
    s.bind(user_id);
    std::vector<CalendarFeed> out;
    while (s.step()) out.push_back(read_feed(s));
    return out;
  }

  bool rotate_feed(Id user_id, Id feed_id, const std::string& secret_hash) override {
    lock_user(user_id);
    // Replacing the secret hash means the old feed secret finds nothing in find_feed. Returns
    // false when the feed is missing or not the user's.
    Stmt s(c_, "UPDATE calendar_feeds SET secret_hash = $1 WHERE id = $2 AND user_id = $3");
    s.blob(secret_hash).bind(feed_id).bind(user_id).run();
    return s.changes() > 0;
  }

  bool delete_feed(Id user_id, Id feed_id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM calendar_feeds WHERE id = $1 AND user_id = $2");
    s.bind(feed_id).bind(user_id).run();
    return s.changes() > 0;
  }

  std::optional<Id> find_oidc_user(const std::string& issuer, const std::string& subject) override {
    Stmt s(c_, "SELECT user_id FROM oidc_identities WHERE issuer = $1 AND subject = $2");
    s.bind(issuer).bind(subject);
    if (!s.step()) return std::nullopt;
    return s.i64(0);
  }

  bool link_oidc(Id user_id, const std::string& issuer, const std::string& subject,
                 TimePoint now) override {
    lock_user(user_id);
    // ON CONFLICT instead of a violated key: on PostgreSQL an error ends the transaction.
    Stmt s(c_,
           "INSERT INTO oidc_identities (issuer, subject, user_id, created_at) VALUES ($1, $2, "
           "$3, $4) ON CONFLICT (issuer, subject) DO NOTHING");
    s.bind(issuer).bind(subject).bind(user_id).bind(now).run();
    // False when the issuer and subject were already linked, whether to this user or another; the
    // existing link is left as it was.
    return s.changes() > 0;
  }

  void save_oidc_login(const std::string& state_hash, const OidcLogin& login) override {
    Stmt s(c_,
           "INSERT INTO oidc_logins (state_hash, nonce, verifier, link_user_id, return_to, "
           "expires_at) VALUES ($1, $2, $3, $4, $5, $6)");
    s.blob(state_hash)
        .bind(login.nonce)
        .bind(login.verifier)
        .bind(login.link_user_id)
        .bind(login.return_to)
        .bind(login.expires_at)
        .run();
  }

  // Deleting and returning in one statement makes each saved login usable once: a second call with
  // the same state hash gets nullopt. Expiry is not checked here; expires_at is handed back for
  // the caller.
  std::optional<OidcLogin> take_oidc_login(const std::string& state_hash) override {
    Stmt s(c_,
           "DELETE FROM oidc_logins WHERE state_hash = $1 RETURNING nonce, verifier, "
           "link_user_id, return_to, expires_at");
    s.blob(state_hash);
    if (!s.step()) return std::nullopt;
    OidcLogin out{s.text(0), s.text(1), s.opt_i64(2), s.text(3), s.time(4)};
    s.run();
    return out;
  }

  int64_t purge_oidc_logins(TimePoint now) override {
    Stmt s(c_, "DELETE FROM oidc_logins WHERE expires_at < $1");
    s.bind(now).run();
    // Strictly earlier than now: a login expiring exactly at now stays until a later purge.
    return s.changes();
  }

 protected:
  using Base::c_;
  using Base::returned_id;

 private:
  // Column order must match the SELECTs of find_feed and list_feeds. A null content_hash becomes
  // an empty string.
  template <class Row>
  static CalendarFeed read_feed(Row& s) {
    return {s.i64(0),     s.i64(1),  s.text(2),     s.text(3),
            s.boolean(4), s.time(5), s.opt_time(6), s.opt_text(7).value_or(""),
            s.opt_time(8)};
  }
};

}  // namespace quorvia::server::sql

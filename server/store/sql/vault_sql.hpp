// The vault. The SQL both stores share (see base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "store/sql/base_tx.hpp"

namespace quorvia::server::sql {

// Handles the vault's store calls: one configuration row per user plus that user's items, with
// each statement filtered by the owner's id after lock_user.
template <class Conn, class Stmt, class Base>
class VaultSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  std::optional<VaultConfig> find_vault(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT salt, verifier_encrypted FROM vault_configs WHERE user_id = $1");
    s.bind(user_id);
    if (!s.step()) return std::nullopt;
    return VaultConfig{s.text(0), s.text(1)};
  }

  // Returns false when the user already has a vault, because ON CONFLICT DO NOTHING leaves that
  // row and changes nothing. $4 fills both created_at and updated_at.
  bool create_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO vault_configs (user_id, salt, verifier_encrypted, created_at, updated_at) "
           "VALUES ($1, $2, $3, $4, $4) ON CONFLICT (user_id) DO NOTHING");
    s.bind(user_id).bind(config.salt).bind(config.verifier_encrypted).bind(now).run();
    return s.changes() > 0;
  }

  // Returns nothing; with no vault row, nothing changes.
  void update_vault(Id user_id, const VaultConfig& config, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE vault_configs SET salt = $1, verifier_encrypted = $2, updated_at = $3 "
           "WHERE user_id = $4");
    s.bind(config.salt).bind(config.verifier_encrypted).bind(now).bind(user_id).run();
  }

  // Username, url and note may be NULL and read as nullopt; the secret is read as text, which is
  // empty if NULL.
  std::vector<VaultItem> list_vault_items(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_,
           "SELECT id, type, title, username, url_encrypted, secret_encrypted, note_encrypted "
           "FROM vault_items WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<VaultItem> out;
    while (s.step())
      out.push_back({s.i64(0),
                     s.text(1),
                     s.text(2),
                     {s.opt_text(3), s.opt_text(4), s.text(5), s.opt_text(6)}});
    return out;
  }

  int64_t count_vault_items(Id user_id) override {
    lock_user(user_id);
    Stmt s(c_, "SELECT count(*) FROM vault_items WHERE user_id = $1");
    s.bind(user_id);
    return one_i64(s);
  }

  // Parameters follow the column list in order; the id comes from RETURNING.
  Id insert_vault_item(Id user_id, const VaultItem& item, TimePoint now) override {
    lock_user(user_id);
    Stmt s(c_,
           "INSERT INTO vault_items (user_id, type, title, username, url_encrypted, "
           "secret_encrypted, note_encrypted, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
           "RETURNING id");
    s.bind(user_id)
        .bind(item.type)
        .bind(item.title)
        .bind(item.sealed.username)
        .bind(item.sealed.url_encrypted)
        .bind(item.sealed.secret_encrypted)
        .bind(item.sealed.note_encrypted)
        .bind(now);
    return returned_id(s);
  }

  // Rewrites only the sealed fields, so type and title stay. Returns false when no item of this
  // owner has the id.
  bool update_vault_item(Id user_id, Id id, const VaultSealed& sealed) override {
    lock_user(user_id);
    Stmt s(c_,
           "UPDATE vault_items SET username = $1, url_encrypted = $2, secret_encrypted = $3, "
           "note_encrypted = $4 WHERE id = $5 AND user_id = $6");
    s.bind(sealed.username)
        .bind(sealed.url_encrypted)
        .bind(sealed.secret_encrypted)
        .bind(sealed.note_encrypted)
        .bind(id)
        .bind(user_id)
        .run();
    return s.changes() > 0;
  }

  // Returns false for an unknown id and for another user's.
  bool delete_vault_item(Id user_id, Id id) override {
    lock_user(user_id);
    Stmt s(c_, "DELETE FROM vault_items WHERE id = $1 AND user_id = $2");
    s.bind(id).bind(user_id).run();
    return s.changes() > 0;
  }

 protected:
  using Base::c_;
  using Base::one_i64;
  using Base::returned_id;
};

}  // namespace quorvia::server::sql

/*
 * Stores a user's sealed vault data without reading it: the two shape checks only count the bytes
 * that Base64 text encodes, and every other function passes the caller's own user id to each store
 * call. Store calls that report nothing found or something already present become not_found or
 * conflict answers. An item can be added only once a vault exists. rekey_vault checks the client's
 * verifier and the full set of item ids before it writes anything, so a refused re-key leaves
 * every row as it was.
 */
#include "domain/vault.hpp"

#include <algorithm>

namespace quorvia::server {

namespace {

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Bytes encoded by padded standard Base64 text, or -1 when it is not that.
long base64_bytes(std::string_view s) {
  // The length must be a multiple of four. At most two trailing '=' count as padding, and any '='
  // before them fails the character check. Example: 24 characters ending in "==" give 24 / 4 * 3 -
  // 2 = 16 bytes, which is the salt's size.
  if (s.empty() || s.size() % 4 != 0) return -1;
  size_t pad = 0;
  while (pad < 2 && s[s.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < s.size(); ++i)
    if (!is_base64_char(s[i])) return -1;
  return static_cast<long>(s.size() / 4 * 3 - pad);
}

// One shared answer for the three functions that need a vault to exist already.
const Error kNoVault = not_found("There is no vault yet.");

}  // namespace

bool is_vault_salt(std::string_view s) { return s.size() == 24 && base64_bytes(s) == 16; }

bool is_sealed_string(std::string_view s) {
  size_t dot = s.find('.');
  if (dot == std::string_view::npos) return false;
  return base64_bytes(s.substr(0, dot)) > 0 && base64_bytes(s.substr(dot + 1)) >= 16;
}

bool vault_set_up(Tx& tx, const Caller& caller) {
  return tx.find_vault(caller.user.id).has_value();
}

Result<Done> set_up_vault(Tx& tx, const Caller& caller, const VaultConfig& config, TimePoint now) {
  if (!tx.create_vault(caller.user.id, config, now))
    return conflict("You already have a vault. Unlock it with your PIN.");
  return Done{};
}

Result<VaultConfig> vault_unlock_info(Tx& tx, const Caller& caller) {
  auto config = tx.find_vault(caller.user.id);
  if (!config) return kNoVault;
  return *config;
}

Result<Done> change_vault_config(Tx& tx, const Caller& caller, const VaultConfig& config,
                                 TimePoint now) {
  if (!tx.find_vault(caller.user.id)) return kNoVault;
  tx.update_vault(caller.user.id, config, now);
  return Done{};
}

Result<std::vector<VaultItem>> list_vault_items(Tx& tx, const Caller& caller) {
  return tx.list_vault_items(caller.user.id);
}

Result<Id> add_vault_item(Tx& tx, const Caller& caller, const VaultItem& item, TimePoint now) {
  // An item sealed under no vault's key could never be opened.
  if (!tx.find_vault(caller.user.id)) return conflict("Set up the vault first.");
  // Items are counted before the insert, so with 250 items stored the next add is refused.
  if (tx.count_vault_items(caller.user.id) >= kMaxVaultItems)
    return conflict("The vault holds at most " + std::to_string(kMaxVaultItems) +
                    " items. Delete one to add another.");
  return tx.insert_vault_item(caller.user.id, item, now);
}

Result<Done> reseal_vault_item(Tx& tx, const Caller& caller, Id id, const VaultSealed& sealed) {
  if (!tx.update_vault_item(caller.user.id, id, sealed)) return not_found("Item not found.");
  return Done{};
}

Result<Done> delete_vault_item(Tx& tx, const Caller& caller, Id id) {
  if (!tx.delete_vault_item(caller.user.id, id)) return not_found("Item not found.");
  return Done{};
}

Result<Done> rekey_vault(Tx& tx, const Caller& caller, const VaultRekey& rekey, TimePoint now) {
  auto config = tx.find_vault(caller.user.id);
  if (!config) return kNoVault;
  if (config->verifier_encrypted != rekey.current_verifier)
    return conflict("The PIN was changed elsewhere. Unlock again and retry.");
  // Both id lists are built and compared before any write. A mismatch (an item missing, extra or
  // sent twice) therefore returns with the store untouched.
  std::vector<Id> stored;
  for (const auto& item : tx.list_vault_items(caller.user.id)) stored.push_back(item.id);
  std::vector<Id> sent;
  for (const auto& [id, _] : rekey.items) sent.push_back(id);
  std::sort(sent.begin(), sent.end());
  if (sent != stored)  // stored ids come sorted; a repeated id differs too
    return conflict("The vault changed elsewhere. Reload it and retry.");
  for (const auto& [id, sealed] : rekey.items) tx.update_vault_item(caller.user.id, id, sealed);
  tx.update_vault(caller.user.id, rekey.config, now);
  return Done{};
}

}  // namespace quorvia::server

// The vault: the service stores what clients sealed and can read none of it, so every check here
// is of shape, never of content.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/error.hpp"

namespace quorvia::server {

// 16 bytes as padded Base64: 24 characters.
bool is_vault_salt(std::string_view s);
// "<Base64 IV>.<Base64 ciphertext and tag>", with at least the 16-byte tag after the full stop.
bool is_sealed_string(std::string_view s);

// A full vault must always fit in one re-key (a change of PIN sends every item at once, at most
// 16 MiB): at most this many items, each sealed field at most this long (about 12 KiB of text).
constexpr int64_t kMaxVaultItems = 250;
constexpr size_t kMaxSealedLength = 16 * 1024;

bool vault_set_up(Tx& tx, const Caller& caller);
// Never overwrites a vault: every item is sealed under its key.
Result<Done> set_up_vault(Tx& tx, const Caller& caller, const VaultConfig& config, TimePoint now);
Result<VaultConfig> vault_unlock_info(Tx& tx, const Caller& caller);
Result<Done> change_vault_config(Tx& tx, const Caller& caller, const VaultConfig& config,
                                 TimePoint now);

Result<std::vector<VaultItem>> list_vault_items(Tx& tx, const Caller& caller);
Result<Id> add_vault_item(Tx& tx, const Caller& caller, const VaultItem& item, TimePoint now);
Result<Done> reseal_vault_item(Tx& tx, const Caller& caller, Id id, const VaultSealed& sealed);
Result<Done> delete_vault_item(Tx& tx, const Caller& caller, Id id);

struct VaultRekey {
  VaultConfig config;                             // the new PIN's salt and verifier
  std::string current_verifier;                   // the verifier the client unlocked with
  std::vector<std::pair<Id, VaultSealed>> items;  // every stored item, re-sealed
};
// A change of PIN as one write: the new config and every item, or nothing. Refused when the
// vault moved on since the client read it (another PIN, an item added or deleted), since
// applying it then would strand items under a key nobody holds.
Result<Done> rekey_vault(Tx& tx, const Caller& caller, const VaultRekey& rekey, TimePoint now);

}  // namespace quorvia::server

#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/text.hpp"

namespace quorvia::server {

// Argon2id, m = 19 MiB, t = 2, p = 1; the encoded form carries its own salt and parameters.
std::string hash_password(const std::string& password);
bool verify_password(const std::string& password, const std::string& encoded);
// Spends the time of one verification; used when there is no user, so timing doesn't tell.
void burn_password_check(const std::string& password);

// How many verifications (and burnt checks) this process has run: each costs ~20 MiB and tens
// of milliseconds, so a limit on attempts must hold before one starts.
uint64_t password_checks();

// Nullopt when the password is acceptable, else the sentence saying why not.
std::optional<std::string> password_problem(const std::string& password);

}  // namespace quorvia::server

/*
 * Password hashing and checking with Argon2id at fixed costs, plus a process-wide count of
 * verifications; burn_password_check reuses verify_password on a hash made once, so it costs the
 * same and is counted too.
 */
#include "domain/password.hpp"

#include <atomic>

#include <argon2.h>

#include <stdexcept>
#include <vector>

#include "common/crypto.hpp"
#include "common/text.hpp"

namespace quorvia::server {
namespace {
constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19 * 1024;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltLen = 16;
constexpr size_t kHashLen = 32;
}  // namespace

std::string hash_password(const std::string& password) {
  std::string salt = random_bytes(kSaltLen);
  // The buffer is sized by the library for these exact parameters, and the result is read up to
  // its first NUL.
  size_t len = argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLen, kHashLen, Argon2_id);
  std::vector<char> encoded(len);
  int rc =
      argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(),
                            salt.data(), salt.size(), kHashLen, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

namespace {
// Atomic, so that concurrent verifications each add one.
std::atomic<uint64_t> checks{0};
}  // namespace

uint64_t password_checks() { return checks.load(); }

bool verify_password(const std::string& password, const std::string& encoded) {
  ++checks;
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

void burn_password_check(const std::string& password) {
  // Hashed on first use only; later calls reuse it.
  static const std::string dummy = hash_password("not a real password");
  verify_password(password, dummy);
}

std::optional<std::string> password_problem(const std::string& password) {
  size_t n = utf8_length(password);
  // Length is counted by utf8_length rather than in bytes; both 8 and 256 pass.
  if (n < 8) return "Password must be at least 8 characters.";
  if (n > 256) return "Password must be at most 256 characters.";
  return std::nullopt;
}

}  // namespace quorvia::server

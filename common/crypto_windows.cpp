// crypto.hpp on Windows: SHA-256, HMAC and random bytes from the system's BCrypt (CNG), so the
// app carries no crypto library of its own.
#include <windows.h>
// after windows.h, which defines what it needs
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "common/crypto.hpp"

namespace quorvia {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// Providers are opened once and shared: BCrypt allows that across threads.
BCRYPT_ALG_HANDLE provider(bool hmac) {
  auto open = [](ULONG flags) {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, flags)))
      throw std::runtime_error("BCrypt has no SHA-256");
    return h;
  };
  static const BCRYPT_ALG_HANDLE plain = open(0);
  static const BCRYPT_ALG_HANDLE keyed = open(BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return hmac ? keyed : plain;
}

PUCHAR bytes_of(std::string_view s) {
  // An empty key or message is valid; BCrypt wants a non-null pointer for it all the same.
  static char none = 0;
  return reinterpret_cast<PUCHAR>(s.empty() ? &none : const_cast<char*>(s.data()));
}

// One SHA-256, or HMAC-SHA-256 when a key is given, through a hash object of its own.
std::string digest(bool hmac, std::string_view key, std::string_view bytes) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(BCryptCreateHash(provider(hmac), &hash, nullptr, 0, hmac ? bytes_of(key) : nullptr,
                                  hmac ? static_cast<ULONG>(key.size()) : 0, 0)))
    throw std::runtime_error("BCrypt could not create a SHA-256 hash");
  std::string out(32, '\0');
  bool ok = succeeded(BCryptHashData(hash, bytes_of(bytes), static_cast<ULONG>(bytes.size()), 0)) &&
            succeeded(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0));
  BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("BCrypt SHA-256 failed");
  return out;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  std::string d = sha256_bytes(bytes);
  Sha256Digest out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

std::string sha256_bytes(std::string_view bytes) { return digest(false, {}, bytes); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return digest(true, key, message);
}

std::string random_bytes(size_t count) {
  std::string out(count, '\0');
  if (count &&
      !succeeded(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                 static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("the system's random source failed");
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace quorvia

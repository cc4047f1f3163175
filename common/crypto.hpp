#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvia {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// The 32 digest bytes as a string (handy to feed base64url_encode).
std::string sha256_bytes(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view message);

// Cryptographically secure random bytes; throws std::runtime_error if the source fails.
std::string random_bytes(size_t count);

// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

std::string hex_encode(std::string_view bytes);

// Frees a C library's object with its own function (OpenSSL's X_free), for std::unique_ptr.
template <class T, void (*F)(T*)>
struct FreeWith {
  void operator()(T* p) const { F(p); }
};

}  // namespace quorvia

// Web Push message encryption (aes128gcm, one record) and VAPID signing (ES256 JWT), on P-256.
// Keys travel as raw bytes: a private key is the 32-byte scalar, a public key the 65-byte
// uncompressed point, as browsers hand them out in a subscription.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/time.hpp"

namespace quorvia::server::push {

struct KeyPair {
  std::string private_key;  // 32 bytes
  std::string public_key;   // 65 bytes, 0x04 || X || Y
};

// Throws std::runtime_error when the random source or OpenSSL fails.
KeyPair generate_key_pair();
// The pair for a stored private scalar; nullopt when it is not a valid P-256 key.
std::optional<KeyPair> key_pair_from_private(std::string_view private_key);

// The encrypted body of one push message: salt || record size || key id (our ephemeral public
// key) || AES-128-GCM of plaintext with the final-record delimiter. salt and the ephemeral pair
// are parameters so a fixed vector can be reproduced; send() uses fresh ones every time.
// Empty when ua_public is not a valid point or auth_secret is not 16 bytes.
std::optional<std::string> encrypt_aes128gcm(std::string_view plaintext, std::string_view ua_public,
                                             std::string_view auth_secret, const KeyPair& ephemeral,
                                             std::string_view salt);
// The same with a fresh salt and ephemeral key.
std::optional<std::string> encrypt_aes128gcm(std::string_view plaintext, std::string_view ua_public,
                                             std::string_view auth_secret);
// What the browser does on receipt; nullopt when the body does not open with these keys.
std::optional<std::string> decrypt_aes128gcm(std::string_view body, const KeyPair& ua,
                                             std::string_view auth_secret);

// "scheme://host[:port]" of a URL, the audience a push service expects; nullopt when url has
// no scheme or host.
std::optional<std::string> url_origin(std::string_view url);

// A signed VAPID JWT for audience, valid for lifetime (capped at 24 hours).
std::string vapid_jwt(const KeyPair& key, std::string_view audience, std::string_view subject,
                      TimePoint now, std::chrono::seconds lifetime = std::chrono::hours(12));
// The Authorization header value: "vapid t=<jwt>, k=<public key>".
std::string vapid_authorization(const KeyPair& key, std::string_view audience,
                                std::string_view subject, TimePoint now);
// Checks an ES256 JWT against a raw public key and answers its claims (the JSON text) when
// the signature holds.
std::optional<std::string> verify_es256_jwt(std::string_view jwt, std::string_view public_key);

}  // namespace quorvia::server::push

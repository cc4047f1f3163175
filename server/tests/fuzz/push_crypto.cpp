// Push message encryption: whatever we encrypt for a subscription opens with its keys to the
// same bytes, and any other body is refused without a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "push/crypto.hpp"

using namespace quorvia::server::push;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Fixed keys keep runs repeatable: the browser's pair and secret, our ephemeral pair, a salt.
  static const KeyPair ua = *key_pair_from_private(std::string(31, '\0') + '\x07');
  static const KeyPair ours = *key_pair_from_private(std::string(31, '\0') + '\x0b');
  static const std::string auth(16, '\x42');
  static const std::string salt(16, '\x5a');
  // A push message holds at most about 4 KiB.
  std::string_view message = in.substr(0, 3993);
  auto body = encrypt_aes128gcm(message, ua.public_key, auth, ours, salt);
  if (!body) std::abort();
  auto opened = decrypt_aes128gcm(*body, ua, auth);
  if (!opened || *opened != message) std::abort();
  // The raw input as a body: it opens only if it is a real message for these keys.
  decrypt_aes128gcm(in, ua, auth);
  return 0;
}

#pragma once
#include <string>

#include "push/crypto.hpp"

namespace quorvia::server::push {

// The service's VAPID key pair, kept as the base64url private scalar in path. Made at first
// use with mode 0600 (only the service's user may read it); a file that is readable by others
// or holds no valid key is refused. Throws std::runtime_error with the reason.
KeyPair load_or_create_vapid_key(const std::string& path);

}  // namespace quorvia::server::push

// Delivers one encrypted message to one push service endpoint, over libcurl.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "push/crypto.hpp"
#include "store/records.hpp"

namespace quorvia::server::push {

enum class Outcome {
  delivered,  // 2xx
  gone,       // 404/410: the browser dropped the subscription; forget it
  retry,      // no answer, 429 or 5xx: worth another attempt later
  failed,     // any other answer, or an endpoint we may not send to
};

struct SenderOptions {
  KeyPair vapid;
  std::string subject;  // "mailto:…" or an https URL the push service can reach us at
  std::chrono::seconds ttl{3600};
  // A push service that accepts and never answers holds one delivery slot this long at most.
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds timeout{10000};
  // Tests' fake push service on 127.0.0.1 / [::1] (see parse_push_endpoint).
  bool allow_loopback = false;
};

// Encrypts payload for sub and POSTs it once to the address its name resolves to, once that
// address is checked to be public (and pinned, so the name cannot be switched between check and
// connect). Retries are the caller's. keep_going() is asked while the request is under way;
// false cuts it short (the service is stopping), which answers retry.
Outcome send_push(const SenderOptions& options, const PushSubscription& sub,
                  const std::string& payload, const std::function<bool()>& keep_going);

}  // namespace quorvia::server::push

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
  failed,     // anything else, after the retries
};

struct SenderOptions {
  KeyPair vapid;
  std::string subject;  // "mailto:…" or an https URL the push service can reach us at
  int attempts = 4;     // for 429 and 5xx
  std::chrono::milliseconds first_backoff{1000};
  std::chrono::seconds ttl{3600};
  std::chrono::seconds timeout{15};
};

// Encrypts payload for sub and POSTs it. wait(d) sleeps between retries and answers false to
// give up early (the service is stopping).
Outcome send_push(const SenderOptions& options, const PushSubscription& sub,
                  const std::string& payload,
                  const std::function<bool(std::chrono::milliseconds)>& wait);

}  // namespace quorvia::server::push

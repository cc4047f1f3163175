// Who may receive push messages, and what they look like.
#pragma once
#include <string>

#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "store/store.hpp"

namespace quorvia::server {

struct PushRules {
  // Tests run a fake push service on loopback over plain http; real ones are https only.
  bool allow_loopback = false;
};

// Whether the service may send to endpoint: https, or http on 127.0.0.1/[::1] when allowed.
bool push_endpoint_allowed(const std::string& endpoint, const PushRules& rules);

// Stores (or moves to the caller) the browser's subscription; keys are base64url as the
// browser hands them out.
Result<Done> subscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint,
                            const std::string& p256dh, const std::string& auth,
                            const PushRules& rules, TimePoint now);
Result<Done> unsubscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint);

// The JSON a reminder's push carries; the service worker shows title and body and opens url.
std::string reminder_payload(const DueReminder& reminder);

}  // namespace quorvia::server

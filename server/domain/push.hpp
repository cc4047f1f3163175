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

// Whether the endpoint's form allows sending to it: https on port 443 to a name, or http(s) to
// exactly 127.0.0.1 or [::1] when allowed.
bool push_endpoint_allowed(const std::string& endpoint, const PushRules& rules);
// The same, with the reason as a message for the caller. The name is not looked up here: a
// lookup can hang for many seconds, and a request thread must never wait on one. Each send
// resolves it and refuses an address inside our own network (push/endpoint.hpp).
Result<Done> check_push_endpoint(const std::string& endpoint, const PushRules& rules);

// Subscriptions one person may have; a further one replaces their oldest.
constexpr size_t kMaxPushSubscriptions = 10;

// Stores the browser's subscription (or its new keys); keys are base64url as the browser hands
// them out. An endpoint another account holds is refused (conflict), never moved.
Result<Done> subscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint,
                            const std::string& p256dh, const std::string& auth,
                            const PushRules& rules, TimePoint now);
Result<Done> unsubscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint);

// The JSON a reminder's push carries; the service worker shows title and body and opens url.
std::string reminder_payload(const DueReminder& reminder);

}  // namespace quorvia::server

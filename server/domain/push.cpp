#include "domain/push.hpp"

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "push/crypto.hpp"

namespace quorvia::server {

bool push_endpoint_allowed(const std::string& endpoint, const PushRules& rules) {
  auto starts = [&](std::string_view p) { return endpoint.rfind(p, 0) == 0; };
  if (endpoint.size() > 2048 || !push::url_origin(endpoint)) return false;
  if (starts("https://")) return true;
  // The host must end right after the loopback address: "http://127.0.0.1.evil" is not it.
  for (std::string_view host : {"http://127.0.0.1", "http://[::1]"})
    if (rules.allow_loopback && starts(host) &&
        (endpoint.size() == host.size() ||
         std::string_view(":/").find(endpoint[host.size()]) != std::string_view::npos))
      return true;
  return false;
}

Result<Done> subscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint,
                            const std::string& p256dh, const std::string& auth,
                            const PushRules& rules, TimePoint now) {
  if (!push_endpoint_allowed(endpoint, rules))
    return invalid("endpoint must be an https:// push service address.");
  auto key = base64url_decode(p256dh);
  // A throwaway encryption proves the key is a point on the curve before we store it.
  if (!key || key->size() != 65 || !push::encrypt_aes128gcm("", *key, std::string(16, '\0')))
    return invalid("keys.p256dh must be a P-256 public key.");
  auto secret = base64url_decode(auth);
  if (!secret || secret->size() != 16) return invalid("keys.auth must be 16 bytes.");
  tx.upsert_push_subscription({0, caller.user.id, endpoint, p256dh, auth, now});
  return Done{};
}

Result<Done> unsubscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint) {
  if (!tx.delete_push_subscription(caller.user.id, endpoint))
    return not_found("No such subscription.");
  return Done{};
}

std::string reminder_payload(const DueReminder& reminder) {
  return nlohmann::json{{"title", "Reminder"},
                        {"body", reminder.title},
                        {"url", "/app?task=" + std::to_string(reminder.task_id)}}
      .dump();
}

}  // namespace quorvia::server

/*
 * Push subscription rules: an endpoint must pass the endpoint parser, the keys must decode and fit
 * the web-push encryption, and a person's list is trimmed to kMaxPushSubscriptions after each
 * save.
 */
#include "domain/push.hpp"

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "push/crypto.hpp"
#include "push/endpoint.hpp"

namespace quorvia::server {

bool push_endpoint_allowed(const std::string& endpoint, const PushRules& rules) {
  return push::parse_push_endpoint(endpoint, rules.allow_loopback).has_value();
}

Result<Done> check_push_endpoint(const std::string& endpoint, const PushRules& rules) {
  std::string why;
  // The parser fills why, and it becomes the sentence after "endpoint ".
  auto target = push::parse_push_endpoint(endpoint, rules.allow_loopback, &why);
  if (!target) return invalid("endpoint " + why + ".");
  return Done{};
}

Result<Done> subscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint,
                            const std::string& p256dh, const std::string& auth,
                            const PushRules& rules, TimePoint now) {
  if (auto allowed = check_push_endpoint(endpoint, rules); !allowed) return allowed.error();
  auto key = base64url_decode(p256dh);
  // A throwaway encryption proves the key is a point on the curve before we store it.
  if (!key || key->size() != 65 || !push::encrypt_aes128gcm("", *key, std::string(16, '\0')))
    return invalid("keys.p256dh must be a P-256 public key.");
  auto secret = base64url_decode(auth);
  if (!secret || secret->size() != 16) return invalid("keys.auth must be 16 bytes.");
  if (!tx.upsert_push_subscription({0, caller.user.id, endpoint, p256dh, auth, now}))
    return conflict("These notifications belong to another account. Turn them off there first.");
  // Every subscription costs a delivery slot at each reminder: the oldest give way.
  auto subs = tx.list_push_subscriptions(caller.user.id);
  // Written as i + k < size so that a list shorter than the cap never underflows; with 12 held,
  // entries 0 and 1 go.
  for (size_t i = 0; i + kMaxPushSubscriptions < subs.size(); ++i)
    tx.delete_push_subscription(caller.user.id, subs[i].endpoint);
  return Done{};
}

Result<Done> unsubscribe_push(Tx& tx, const Caller& caller, const std::string& endpoint) {
  if (!tx.delete_push_subscription(caller.user.id, endpoint))
    return not_found("No such subscription.");
  return Done{};
}

std::string reminder_payload(const DueReminder& reminder) {
  // Built through nlohmann::json, so the task title is escaped inside the JSON string.
  return nlohmann::json{{"title", "Reminder"},
                        {"body", reminder.title},
                        {"url", "/app?task=" + std::to_string(reminder.task_id)}}
      .dump();
}

}  // namespace quorvia::server

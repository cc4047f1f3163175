/*
 * Encrypts a payload for one push subscription, POSTs it once with libcurl and turns the HTTP
 * status into an Outcome. send_push decodes the subscription's keys and origin, encrypts, then
 * calls post. post builds the request with a VAPID Authorization header and, for non-loopback
 * targets, a pinned address. Through curl's progress callback, keep_going can cut the transfer
 * short. post answers -1 for a target it may not send to, 0 when no answer came, and otherwise the
 * HTTP status.
 */
#include "push/sender.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/base64.hpp"
#include "push/endpoint.hpp"

namespace quorvia::server::push {
namespace {

// The response body is ignored. Reporting every byte as handled keeps curl from failing the
// transfer as a write error.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

using KeepGoing = std::function<bool()>;

// A nonzero return makes curl abort the transfer, so curl_easy_perform fails and post answers 0,
// which send_push maps to retry.
int on_progress(void* keep_going, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const KeepGoing*>(keep_going))() ? 0 : 1;
}

// One POST; answers the HTTP status, 0 when no answer came.
long post(const SenderOptions& o, const PushSubscription& sub, const std::string& body,
          const std::string& audience, const KeepGoing& keep_going) {
  auto target = parse_push_endpoint(sub.endpoint, o.allow_loopback);
  // -1, not 0, so that send_push answers failed rather than retry for an address it must not
  // contact.
  if (!target) return -1;
  curl_slist* pinned = nullptr;
  if (!target->loopback) {
    auto entry = pinned_address(*target);
    if (!entry) return -1;
    // The entry goes to CURLOPT_RESOLVE below, so curl connects to the checked address instead of
    // resolving the name again.
    pinned = curl_slist_append(nullptr, entry->c_str());
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> pinned_owner(pinned, curl_slist_free_all);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  // A handle that could not be made counts as no answer (0), which send_push treats as retry.
  if (!curl) return 0;
  std::string auth = "Authorization: " + vapid_authorization(o.vapid, audience, o.subject, now());
  std::string ttl = "TTL: " + std::to_string(o.ttl.count());
  curl_slist* headers = nullptr;
  for (const std::string* h : {&auth, &ttl}) headers = curl_slist_append(headers, h->c_str());
  headers = curl_slist_append(headers, "Urgency: high");
  headers = curl_slist_append(headers, "Content-Encoding: aes128gcm");
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_owner(headers, curl_slist_free_all);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, sub.endpoint.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count()));
  if (pinned) curl_easy_setopt(c, CURLOPT_RESOLVE, pinned);
  // curl calls the transfer-info callback only with progress turned on; without this, keep_going
  // would never be asked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<KeepGoing*>(&keep_going));
  // Never follow a redirect: the endpoint named in the subscription is the only target.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Plain http is accepted only for loopback targets; every other endpoint must use https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, target->loopback ? "https,http" : "https");
  // A timeout, a connection error or an abort by keep_going all land here as 0.
  if (curl_easy_perform(c) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

Outcome send_push(const SenderOptions& options, const PushSubscription& sub,
                  const std::string& payload, const std::function<bool()>& keep_going) {
  auto ua_public = base64url_decode(sub.p256dh);
  auto auth = base64url_decode(sub.auth);
  auto audience = url_origin(sub.endpoint);
  // Encryption is tried only when both keys decode; otherwise body stays empty and the push fails.
  auto body = ua_public && auth ? encrypt_aes128gcm(payload, *ua_public, *auth) : std::nullopt;
  if (!body || !audience) return Outcome::failed;
  long status = post(options, sub, *body, *audience, keep_going);
  if (status < 0) return Outcome::failed;  // not an address we may send to
  // Examples: 201 gives delivered, 410 gives gone, 503 or 0 gives retry, and 400 gives failed.
  if (status >= 200 && status < 300) return Outcome::delivered;
  if (status == 404 || status == 410) return Outcome::gone;
  if (status == 0 || status == 429 || status >= 500) return Outcome::retry;
  return Outcome::failed;
}

}  // namespace quorvia::server::push

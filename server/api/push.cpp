/*
 * Registers the web push routes. The VAPID public key can be read without signing in. Subscribing
 * and unsubscribing check the request and then call subscribe_push or unsubscribe_push for the
 * signed-in caller, and both answer {"ok": true}.
 */
#include "domain/push.hpp"
#include "api/context.hpp"
#include "common/url.hpp"

namespace quorvia::server {

void add_push_routes(Router& r, Api& api) {
  // Public: a browser needs it before it can subscribe, and it is a public key.
  r.add("GET", "/push/vapid-public-key", [&api](Request&) {
    // An empty configured key means push is off, so the answer is a 404 rather than an empty key.
    if (api.options.vapid_public_key.empty())
      return error_response(not_found("Push is not set up on this service."));
    return json_response(200, json{{"public_key", api.options.vapid_public_key}});
  });
  r.add("POST", "/push/subscribe", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          // All three parts of a subscription must be JSON strings; the first one that is missing
          // or not a string is named in the error.
          for (const char* field : {"endpoint", "p256dh", "auth"})
            if (!b.contains(field) || !b[field].is_string())
              return error_response(invalid(std::string(field) + " is required."));
          return respond(
              subscribe_push(tx, caller, b["endpoint"], b["p256dh"], b["auth"],
                             PushRules{api.options.push_allow_loopback}, api.now()),
              [](Done) {
                return json{{"ok", true}};
              },
              201);
        }));
  r.add("DELETE", "/push/subscribe", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          // A malformed query string is treated as having no endpoint, so both cases get the same
          // invalid answer.
          auto q = parse_query_strict(req.query);
          auto endpoint = q ? query_value(*q, "endpoint") : std::nullopt;
          if (!endpoint) return error_response(invalid("endpoint is required."));
          return respond(unsubscribe_push(tx, caller, *endpoint), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

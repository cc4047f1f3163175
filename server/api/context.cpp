#include "api/context.hpp"

namespace quorvia::server {

Api::Api(Store& s, std::function<TimePoint()> clock, ApiOptions o)
    : store(s),
      now(std::move(clock)),
      options(o),
      login_by_email(o.login_attempts, std::chrono::minutes(15)),
      login_by_address(o.login_attempts, std::chrono::minutes(15)) {}

Response json_response(int status, const json& body) {
  Response r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

Response json_response(int status, JsonText body) {
  Response r;
  r.status = status;
  r.body = std::move(body.text);
  return r;
}

Response error_response(const Error& e) {
  static constexpr int kStatus[] = {400, 401, 404, 409, 413, 429, 503};
  return json_response(kStatus[static_cast<int>(e.kind)], json{{"message", e.message}});
}

Response ok_response() { return json_response(200, json{{"ok", true}}); }

Result<json> json_body(const Request& req) {
  if (req.body.empty()) return json::object();
  // The parser reads a NUL byte as the end of the text and would accept whatever follows it; a
  // raw NUL is never valid JSON anyway.
  if (req.body.find('\0') != std::string::npos)
    return invalid("The request body isn't valid JSON.");
  json v = json::parse(req.body, nullptr, false);
  if (v.is_discarded()) return invalid("The request body isn't valid JSON.");
  if (!v.is_object()) return invalid("The request body must be a JSON object.");
  return v;
}

Handler authed(Api& api, AuthedHandler h) {
  return [&api, h = std::move(h)](Request& req) {
    auto run = [&] {
      auto caller = authenticate(api.store, req.header("Authorization"), api.now());
      if (!caller) return error_response(caller.error());
      return h(req, caller.value());
    };
    if (req.method != "GET") return run();
    // A read answers from one snapshot: the token check and the data in one transaction. When
    // the session's last-seen time is due for its refresh (a write), take the ordinary path.
    Response res;
    bool refresh_first = false;
    api.store.transact(Store::Mode::read, [&](Tx&) {
      auto caller = authenticate(api.store, req.header("Authorization"), api.now(), false);
      if (!caller) {
        res = error_response(caller.error());
      } else if (caller->seen_is_stale) {
        refresh_first = true;
      } else {
        res = h(req, caller.value());
      }
      return true;
    });
    return refresh_first ? run() : res;
  };
}

void add_all_routes(Router& r, Api& api) {
  add_health_routes(r, api);
  add_auth_routes(r, api);
  add_profile_routes(r, api);
  add_session_routes(r, api);
  add_category_routes(r, api);
  add_task_routes(r, api);
  add_step_routes(r, api);
  add_reminder_routes(r, api);
  add_ai_routes(r, api);
}

}  // namespace quorvia::server

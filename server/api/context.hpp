// What every resource handler shares, and the helpers that map results to answers.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>

#include "ai/breakdown.hpp"
#include "api/week_cache.hpp"
#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "domain/rate_limit.hpp"
#include "google/id_token.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "store/store.hpp"

namespace quorvia::server {

struct ApiOptions {
  int login_attempts =
      10;  // failed sign-ins per email and per address in 15 minutes; 0 = unlimited
  GoogleVerifierOptions google;
  AiSettings ai;
};

struct Api {
  Api(Store& s, std::function<TimePoint()> clock, ApiOptions o = {});
  Store& store;
  std::function<TimePoint()> now;
  ApiOptions options;
  AttemptLimiter login_by_email;
  AttemptLimiter login_by_address;
  WeekCache weeks;
  GoogleIdTokenVerifier google;
  AiProvider ai;
};

using json = nlohmann::json;

// JSON already serialised (by JsonWriter).
struct JsonText {
  std::string text;
};

Response json_response(int status, const json& body);
Response json_response(int status, JsonText body);
Response error_response(const Error& e);
Response ok_response();  // {"ok": true}, for answers nobody reads

template <class T, class F>
Response respond(const Result<T>& r, F&& to_json, int status = 200) {
  if (!r.ok()) return error_response(r.error());
  return json_response(status, to_json(r.value()));
}

// Parses the body as a JSON object ("" counts as {}).
Result<json> json_body(const Request& req);

using AuthedHandler = std::function<Response(Request&, const Caller&)>;
// Wraps a handler so that it runs only for a valid bearer token (else 401).
Handler authed(Api& api, AuthedHandler h);

// Each resource adds its routes (paths relative to /api).
void add_health_routes(Router& r, Api& api);
void add_auth_routes(Router& r, Api& api);
void add_profile_routes(Router& r, Api& api);
void add_session_routes(Router& r, Api& api);
void add_category_routes(Router& r, Api& api);
void add_task_routes(Router& r, Api& api);
void add_step_routes(Router& r, Api& api);
void add_reminder_routes(Router& r, Api& api);
void add_ai_routes(Router& r, Api& api);
void add_openapi_routes(Router& r, Api& api);
// The OpenAPI 3.1 description of every route (server/api/openapi.json, built in).
std::string_view openapi_document();
void add_all_routes(Router& r, Api& api);

}  // namespace quorvia::server

// What every resource handler shares, and the helpers that map results to answers.
#pragma once
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/breakdown.hpp"
#include "api/idempotency.hpp"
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
  // Sign-in attempts per email from one address, and per address, in 15 minutes; 0 = unlimited.
  int login_attempts = 10;
  // Hand-outs of the vault verifier per user a minute; 0 = unlimited.
  int vault_unlock_info_per_minute = 10;
  GoogleVerifierOptions google;
  AiSettings ai;
  // base64url; empty when push is not set up (GET /push/vapid-public-key answers 404 then).
  std::string vapid_public_key;
  bool push_allow_loopback = false;
  // First-run set-up from elsewhere than this machine needs this code (printed in the log at
  // start); empty: only a loopback peer may set up.
  std::string setup_code;
};

// The api layer owns the transaction: every request runs in exactly one read or one write
// transaction, authenticates inside it once, and hands the Tx to the domain functions.
struct Api {
  Api(Store& s, std::function<TimePoint()> clock, ApiOptions o = {});
  Store& store;
  std::function<TimePoint()> now;
  ApiOptions options;
  AttemptLimiter login_by_account;
  AttemptLimiter login_by_address;
  AttemptLimiter vault_unlock_info;  // per user
  WeekCache weeks;
  GoogleIdTokenVerifier google;
  AiProvider ai;

  using CallerFn = std::function<Response(Tx&, const Caller&)>;
  using Replay = server::Replay;
  // Authenticates and runs fn in one read transaction. A session whose last-seen time is due for
  // its refresh runs as a write instead, so the refresh shares the request's transaction.
  Response read(const Request& req, const CallerFn& fn);
  // Authenticates, refreshes last-seen and runs fn in one write transaction, committed when the
  // answer is a success. Unless replay is no, a repeat of the request by its key answers the
  // kept answer instead of changing anything again (api/idempotency.hpp).
  Response write(const Request& req, const CallerFn& fn, Replay replay = Replay::yes);
  // Forgets kept answers older than a day (run now and then in the background).
  void purge_kept_answers();
  // Runs fn (answering a Response); a database that stays busy answers 503 instead of failing.
  Response unless_busy(const std::function<Response()>& fn);

 private:
  Response write_once(const Request& req, const CallerFn& fn,
                      const std::optional<IdempotencyKey>& key);
  Idempotency idempotency_;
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

using TxHandler = std::function<Response(Request&, Tx&, const Caller&)>;
// Handlers that run only for a valid bearer token (else 401), in Api::read or Api::write.
Handler reads(Api& api, TxHandler h);
Handler writes(Api& api, TxHandler h, Api::Replay replay = Api::Replay::yes);

// Each resource adds its routes (paths relative to /api).
void add_health_routes(Router& r, Api& api);
void add_auth_routes(Router& r, Api& api);
void add_setup_routes(Router& r, Api& api);
void add_profile_routes(Router& r, Api& api);
void add_session_routes(Router& r, Api& api);
void add_category_routes(Router& r, Api& api);
void add_task_routes(Router& r, Api& api);
void add_step_routes(Router& r, Api& api);
void add_reminder_routes(Router& r, Api& api);
void add_ai_routes(Router& r, Api& api);
void add_vault_routes(Router& r, Api& api);
void add_openapi_routes(Router& r, Api& api);
// The OpenAPI 3.1 description of every route (server/api/openapi.json, built in).
std::string_view openapi_document();
void add_push_routes(Router& r, Api& api);
void add_export_routes(Router& r, Api& api);
void add_all_routes(Router& r, Api& api);

}  // namespace quorvia::server

// What every resource handler shares, and the helpers that map results to answers.
#pragma once
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <variant>

#include "ai/breakdown.hpp"
#include "api/idempotency.hpp"
#include "api/week_cache.hpp"
#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "domain/rate_limit.hpp"
#include "google/id_token.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "oidc/client.hpp"
#include "store/store.hpp"

namespace quorvia::server {

struct ApiOptions {
  // Sign-in attempts per email from one address, and per address, in 15 minutes; 0 = unlimited.
  int login_attempts = 10;
  // Hand-outs of the vault verifier per user a minute; 0 = unlimited.
  int vault_unlock_info_per_minute = 10;
  // AI breakdowns per user a minute (each costs a provider call); 0 = unlimited.
  int ai_breakdowns_per_minute = 6;
  GoogleVerifierOptions google;
  OidcSettings oidc;  // sign-in through the household's own provider; unset: none
  AiSettings ai;
  // base64url; empty when push is not set up (GET /push/vapid-public-key answers 404 then).
  std::string vapid_public_key;
  bool push_allow_loopback = false;
  // Calendar feed reads per feed a minute; 0 = unlimited.
  int feed_reads_per_minute = 30;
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
  // Limits counted in the database, shared by every process (domain/rate_limit.hpp).
  const AttemptLimiter login_by_account;
  const AttemptLimiter login_by_address;
  const AttemptLimiter vault_unlock_info;  // per user
  const AttemptLimiter ai_breakdowns;      // per user
  WeekCache weeks;
  GoogleIdTokenVerifier google;
  OidcClient oidc;
  AiProvider ai;

  using CallerFn = std::function<Response(Tx&, const Caller&)>;
  using Replay = server::Replay;
  // Each of these runs fn only once a task the path names by uid ("{task}") is found among the
  // caller's and its id is in req.params; when it is not, the answer is the 404 of an unknown id.
  // Authenticates and runs fn in one read transaction. A session whose last-seen time is due for
  // its refresh runs as a write instead, so the refresh shares the request's transaction.
  Response read(Request& req, const CallerFn& fn);
  // Authenticates, refreshes last-seen and runs fn in one write transaction, committed when the
  // answer is a success. Unless replay is no, a repeat of the request by its key answers the
  // kept answer instead of changing anything again (api/idempotency.hpp).
  Response write(Request& req, const CallerFn& fn, Replay replay = Replay::yes);
  // Whether the HTTP side has more requests waiting than it can start soon (set by whoever runs
  // the server; unset counts as never).
  std::function<bool()> saturated;
  // Whether a read transaction completes within limit.
  bool database_answers(std::chrono::milliseconds limit);

  // The answer kept for the request's Idempotency-Key (a replay, or the refusal of a key reused
  // for another request), when the caller has one: work that is costly to repeat (an AI call)
  // looks it up first.
  std::optional<Response> kept_answer(Tx& tx, const Request& req, const Caller& caller);
  // Forgets kept answers older than a day and attempts that no longer count against a limit
  // (run now and then in the background).
  void purge_expired();
  // Counts one attempt against limiter in a write transaction of its own, for work that is
  // counted before its own transaction (or has none). False when the key has used up its window.
  bool count_attempt(const AttemptLimiter& limiter, const std::string& key);
  // Runs fn (answering a Response); a database that stays busy answers 503 instead of failing.
  Response unless_busy(const std::function<Response()>& fn);
  // Before a large body is read: the refusal for a caller who is not signed in, else nothing.
  std::optional<Response> admit_large_body(const Request& req);

  // A person's turn at one kind of heavy work (an export, a change of PIN, an AI call): at most
  // one at a time each, so nobody can take the whole service with parallel copies of it.
  class Turn {
   public:
    Turn(Api& api, std::string key) : api_(&api), key_(std::move(key)) {}
    Turn(Turn&& o) noexcept : api_(std::exchange(o.api_, nullptr)), key_(std::move(o.key_)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    Api* api_;
    std::string key_;
  };
  // The turn, or nothing while the user's previous one of that kind is still running.
  std::optional<Turn> take_turn(std::string_view kind, Id user_id);
  // The signed-in caller's user id, found in a read transaction of its own, for work that must
  // know who asks before its transaction (or outside any). Else the refusal.
  std::variant<Id, Response> caller_id(Request& req);

 private:
  Response write_once(Request& req, const CallerFn& fn, const std::optional<IdempotencyKey>& key);
  Result<Caller> authorize(Tx& tx, const Request& req, TimePoint t);
  // Runs fn for the caller, once a task the path names by uid is the caller's task id.
  static Response run(Tx& tx, Request& req, const Caller& caller, const CallerFn& fn);
  Idempotency idempotency_;
  std::mutex turns_m_;
  std::set<std::string> turns_;                      // under turns_m_
  std::shared_ptr<std::shared_future<bool>> probe_;  // the latest database probe, under turns_m_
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
void add_invite_routes(Router& r, Api& api);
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
void add_insight_routes(Router& r, Api& api);
void add_import_routes(Router& r, Api& api);
void add_search_routes(Router& r, Api& api);
void add_token_routes(Router& r, Api& api);
void add_feed_routes(Router& r, Api& api);
void add_oidc_routes(Router& r, Api& api);
void add_all_routes(Router& r, Api& api);

}  // namespace quorvia::server

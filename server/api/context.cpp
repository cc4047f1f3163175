#include "api/context.hpp"

#include "api/tokens.hpp"
#include "domain/tasks.hpp"

namespace quorvia::server {

Api::Api(Store& s, std::function<TimePoint()> clock, ApiOptions o)
    : store(s),
      now(std::move(clock)),
      options(o),
      login_by_account("login-account", o.login_attempts, std::chrono::minutes(15)),
      login_by_address("login-address", o.login_attempts, std::chrono::minutes(15)),
      vault_unlock_info("vault-unlock-info", o.vault_unlock_info_per_minute,
                        std::chrono::minutes(1)),
      ai_breakdowns("ai-breakdowns", o.ai_breakdowns_per_minute, std::chrono::minutes(1)),
      google(o.google, now),
      oidc(o.oidc, now),
      ai(o.ai) {}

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

namespace {
int status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid:
      return 400;
    case ErrorKind::unauthorized:
      return 401;
    case ErrorKind::forbidden:
      return 403;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::conflict:
      return 409;
    case ErrorKind::unprocessable:
      return 422;
    case ErrorKind::too_large:
      return 413;
    case ErrorKind::too_many:
      return 429;
    case ErrorKind::unavailable:
      return 503;
    case ErrorKind::bad_gateway:
      return 502;
  }
  return 500;  // not reached: every kind is listed above
}
}  // namespace

Response error_response(const Error& e) {
  return json_response(status_of(e.kind), json{{"message", e.message}});
}

Response ok_response() { return json_response(200, json{{"ok", true}}); }

namespace {

// C0 controls other than tab and line breaks (LF, or CR directly before LF). PostgreSQL cuts
// text at a NUL while SQLite keeps it, and the rest only hide or rewrite what a screen shows.
bool has_control(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 || c == '\t' || c == '\n') continue;
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    return true;
  }
  return false;
}

// Prefixes a step (a key, or "[i]") to the path below it.
std::string joined(std::string step, const std::string& below) {
  if (!below.empty()) step += (below.front() == '[' ? "" : ".") + below;
  return step;
}

// Whether some text in v (a key or a value) has a control character; path then names it (for a
// key, the object holding it). The path is built only on the way back from a find: bodies of
// many MiB are walked without a string per value.
bool find_control(const json& v, std::string& path) {
  if (v.is_string()) return has_control(v.get_ref<const std::string&>());
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (has_control(it.key())) return true;
      if (find_control(it.value(), path)) {
        path = joined(it.key(), path);
        return true;
      }
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      if (find_control(v[i], path)) {
        path = joined("[" + std::to_string(i) + "]", path);
        return true;
      }
  }
  return false;
}

}  // namespace

Result<json> json_body(const Request& req) {
  if (req.body.empty()) return json::object();
  // The parser reads a NUL byte as the end of the text and would accept whatever follows it; a
  // raw NUL is never valid JSON anyway.
  if (req.body.find('\0') != std::string::npos)
    return invalid("The request body isn't valid JSON.");
  json v = json::parse(req.body, nullptr, false);
  if (v.is_discarded()) return invalid("The request body isn't valid JSON.");
  if (!v.is_object()) return invalid("The request body must be a JSON object.");
  // Every text field of every request, import included, is checked here once.
  if (std::string at; find_control(v, at))
    return invalid((at.empty() ? std::string("A field name") : at) +
                   " must not contain control characters (tab and line breaks are fine).");
  return v;
}

// The one place a uid in the path becomes a task id: in the request's transaction, for the
// caller alone, so every handler and rule below works on ids as before.
Response Api::run(Tx& tx, Request& req, const Caller& caller, const CallerFn& fn) {
  if (!req.task_uid.empty()) {
    auto id = task_id_of_uid(tx, caller, req.task_uid);
    if (!id) return error_response(id.error());
    req.params.at(req.task_uid_at) = id.value();
  }
  return fn(tx, caller);
}

// The caller, when the request may go on: an API token only reaches the routes its scopes name.
// Checked on every request against the database, so a revoked token stops at once everywhere.
Result<Caller> Api::authorize(Tx& tx, const Request& req, TimePoint t) {
  auto caller = authenticate(tx, req.header("Authorization"), t);
  if (!caller) return caller;
  if (auto refused = token_refusal(*caller, req.method, req.path)) return *refused;
  return caller;
}

Response Api::unless_busy(const std::function<Response()>& fn) {
  try {
    return fn();
  } catch (const StoreBusy&) {
    Response r = json_response(
        503, json{{"message", "The board is busy right now. Try again in a moment."}});
    r.headers.emplace_back("Retry-After", "1");
    return r;
  } catch (const StoreFull&) {
    return json_response(
        507, json{{"message", "The server's disk is full. Your change was not saved."}});
  }
}

Response Api::write(Request& req, const CallerFn& fn, Replay replay) {
  auto key = idempotency_key(req, replay);
  if (!key) return error_response(key.error());
  if (!*key) return write_once(req, fn, std::nullopt);
  auto running = idempotency_.start(req, **key);
  if (!running) return Idempotency::still_running();
  return write_once(req, fn, *key);
}

Response Api::write_once(Request& req, const CallerFn& fn,
                         const std::optional<IdempotencyKey>& key) {
  return unless_busy([&] {
    TimePoint t = now();
    Response res;
    std::optional<Id> keep_refusal_for;
    store.transact(Store::Mode::write, [&](Tx& tx) {
      auto caller = authorize(tx, req, t);
      if (!caller) {
        res = error_response(caller.error());
        return false;
      }
      touch_caller(tx, *caller, t);
      // Before the handler reads the clock: a change of this user committed just before must
      // not lie after the handler's "now" (a timer started an instant before it is stopped).
      tx.lock_user(caller->user.id);
      if (!key) {
        res = run(tx, req, *caller, fn);
        return res.status < 400;
      }
      if (auto kept = Idempotency::kept(tx, caller->user.id, *key, t)) {
        res = std::move(*kept);
        return true;
      }
      res = run(tx, req, *caller, fn);
      if (res.status >= 400) {
        // A failure (5xx) is not kept: a repeat may succeed.
        if (res.status < 500) keep_refusal_for = caller->user.id;
        return false;
      }
      if (!Idempotency::keep(tx, caller->user.id, *key, res, t)) {
        res = Idempotency::still_running();
        return false;
      }
      return true;
    });
    if (keep_refusal_for) Idempotency::keep_refusal(store, *keep_refusal_for, *key, res, t);
    return res;
  });
}

std::optional<Response> Api::kept_answer(Tx& tx, const Request& req, const Caller& caller) {
  auto key = idempotency_key(req, Replay::yes);
  if (!key || !*key) return std::nullopt;
  return Idempotency::kept(tx, caller.user.id, **key, now());
}

void Api::purge_expired() {
  TimePoint t = now();
  Idempotency::purge(store, t);
  purge_attempts(store, t);
}

bool Api::count_attempt(const AttemptLimiter& limiter, const std::string& key) {
  bool counted = false;
  store.transact(Store::Mode::write,
                 [&](Tx& tx) { return counted = limiter.try_count(tx, key, now()); });
  return counted;
}

Response Api::read(Request& req, const CallerFn& fn) {
  return unless_busy([&] {
    Response res;
    bool refresh = false;
    store.transact(Store::Mode::read, [&](Tx& tx) {
      auto caller = authorize(tx, req, now());
      if (!caller) {
        res = error_response(caller.error());
      } else if (caller->seen_is_stale) {
        refresh = true;
      } else {
        res = run(tx, req, *caller, fn);
      }
      return true;
    });
    // At most once a minute per session: nothing has run yet, so the write starts afresh.
    return refresh ? write_once(req, fn, std::nullopt) : res;
  });
}

std::optional<Response> Api::admit_large_body(const Request& req) {
  Response res = unless_busy([&] {
    Response r = ok_response();
    store.transact(Store::Mode::read, [&](Tx& tx) {
      auto caller = authorize(tx, req, now());
      if (!caller) r = error_response(caller.error());
      return true;
    });
    return r;
  });
  if (res.status == 200) return std::nullopt;
  return res;
}

Api::Turn::~Turn() {
  if (!api_) return;
  std::lock_guard lock(api_->turns_m_);
  api_->turns_.erase(key_);
}

std::optional<Api::Turn> Api::take_turn(std::string_view kind, Id user_id) {
  std::string key = std::string(kind) + '\n' + std::to_string(user_id);
  std::lock_guard lock(turns_m_);
  if (!turns_.insert(key).second) return std::nullopt;
  return Turn(*this, std::move(key));
}

std::variant<Id, Response> Api::caller_id(Request& req) {
  std::optional<Id> id;
  Response refused = read(req, [&](Tx&, const Caller& caller) {
    id = caller.user.id;
    return ok_response();
  });
  if (id) return *id;
  return refused;
}

Handler reads(Api& api, TxHandler h) {
  return [&api, h = std::move(h)](Request& req) {
    return api.read(req, [&](Tx& tx, const Caller& caller) { return h(req, tx, caller); });
  };
}

Handler writes(Api& api, TxHandler h, Api::Replay replay) {
  return [&api, h = std::move(h), replay](Request& req) {
    return api.write(
        req, [&](Tx& tx, const Caller& caller) { return h(req, tx, caller); }, replay);
  };
}

void add_all_routes(Router& r, Api& api) {
  add_health_routes(r, api);
  add_auth_routes(r, api);
  add_invite_routes(r, api);
  add_setup_routes(r, api);
  add_profile_routes(r, api);
  add_session_routes(r, api);
  add_category_routes(r, api);
  add_task_routes(r, api);
  add_step_routes(r, api);
  add_reminder_routes(r, api);
  add_ai_routes(r, api);
  add_vault_routes(r, api);
  add_openapi_routes(r, api);
  add_push_routes(r, api);
  add_export_routes(r, api);
  add_insight_routes(r, api);
  add_import_routes(r, api);
  add_search_routes(r, api);
  add_token_routes(r, api);
  add_feed_routes(r, api);
  add_oidc_routes(r, api);
}

}  // namespace quorvia::server

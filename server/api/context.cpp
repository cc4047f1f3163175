#include "api/context.hpp"

namespace quorvia::server {

Api::Api(Store& s, std::function<TimePoint()> clock, ApiOptions o)
    : store(s),
      now(std::move(clock)),
      options(o),
      login_by_account(o.login_attempts, std::chrono::minutes(15)),
      login_by_address(o.login_attempts, std::chrono::minutes(15)),
      vault_unlock_info(o.vault_unlock_info_per_minute, std::chrono::minutes(1)),
      google(o.google, now),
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

Response Api::unless_busy(const std::function<Response()>& fn) {
  try {
    return fn();
  } catch (const StoreBusy&) {
    Response r = json_response(
        503, json{{"message", "The board is busy right now. Try again in a moment."}});
    r.headers.emplace_back("Retry-After", "1");
    return r;
  }
}

Response Api::write(const Request& req, const CallerFn& fn, Replay replay) {
  auto key = idempotency_key(req, replay);
  if (!key) return error_response(key.error());
  if (!*key) return write_once(req, fn, std::nullopt);
  auto running = idempotency_.start(req, **key);
  if (!running) return Idempotency::still_running();
  return write_once(req, fn, *key);
}

Response Api::write_once(const Request& req, const CallerFn& fn,
                         const std::optional<IdempotencyKey>& key) {
  return unless_busy([&] {
    TimePoint t = now();
    Response res;
    std::optional<Id> keep_refusal_for;
    store.transact(Store::Mode::write, [&](Tx& tx) {
      auto caller = authenticate(tx, req.header("Authorization"), t);
      if (!caller) {
        res = error_response(caller.error());
        return false;
      }
      touch_caller(tx, *caller, t);
      if (!key) {
        res = fn(tx, *caller);
        return res.status < 400;
      }
      if (auto kept = Idempotency::kept(tx, caller->user.id, *key, t)) {
        res = std::move(*kept);
        return true;
      }
      res = fn(tx, *caller);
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

void Api::purge_kept_answers() { Idempotency::purge(store, now()); }

Response Api::read(const Request& req, const CallerFn& fn) {
  return unless_busy([&] {
    Response res;
    bool refresh = false;
    store.transact(Store::Mode::read, [&](Tx& tx) {
      auto caller = authenticate(tx, req.header("Authorization"), now());
      if (!caller) {
        res = error_response(caller.error());
      } else if (caller->seen_is_stale) {
        refresh = true;
      } else {
        res = fn(tx, *caller);
      }
      return true;
    });
    // At most once a minute per session: nothing has run yet, so the write starts afresh.
    return refresh ? write_once(req, fn, std::nullopt) : res;
  });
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
}

}  // namespace quorvia::server

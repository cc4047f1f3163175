#include "api/context.hpp"

namespace quorvia::server {

Api::Api(Store& s, std::function<TimePoint()> clock, ApiOptions o)
    : store(s),
      now(std::move(clock)),
      options(o),
      login_by_account(o.login_attempts, std::chrono::minutes(15)),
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
    case ErrorKind::too_large:
      return 413;
    case ErrorKind::too_many:
      return 429;
    case ErrorKind::unavailable:
      return 503;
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

Response Api::write(const Request& req, const CallerFn& fn) {
  return unless_busy([&] {
    TimePoint t = now();
    Response res;
    store.transact(Store::Mode::write, [&](Tx& tx) {
      auto caller = authenticate(tx, req.header("Authorization"), t);
      if (!caller) {
        res = error_response(caller.error());
        return false;
      }
      touch_caller(tx, *caller, t);
      res = fn(tx, *caller);
      return res.status < 400;
    });
    return res;
  });
}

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
    return refresh ? write(req, fn) : res;
  });
}

Handler reads(Api& api, TxHandler h) {
  return [&api, h = std::move(h)](Request& req) {
    return api.read(req, [&](Tx& tx, const Caller& caller) { return h(req, tx, caller); });
  };
}

Handler writes(Api& api, TxHandler h) {
  return [&api, h = std::move(h)](Request& req) {
    return api.write(req, [&](Tx& tx, const Caller& caller) { return h(req, tx, caller); });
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
  add_push_routes(r, api);
}

}  // namespace quorvia::server

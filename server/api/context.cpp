#include "api/context.hpp"

#include "common/crypto.hpp"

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

namespace {

constexpr auto kKeepAnswers = std::chrono::hours(24);

bool valid_idempotency_key(std::string_view key) {
  if (key.empty() || key.size() > 255) return false;
  for (unsigned char c : key)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

Response replayed(const StoredAnswer& a) {
  Response r = json_response(a.status, JsonText{a.body});
  r.headers.emplace_back("Idempotent-Replayed", "true");
  return r;
}

}  // namespace

Response Api::write(const Request& req, const CallerFn& fn, Replay replay) {
  std::string_view key = replay == Replay::yes ? req.header("Idempotency-Key") : "";
  if (key.empty()) return write_once(req, fn, Replay::no);
  if (!valid_idempotency_key(key))
    return error_response(invalid("Idempotency-Key must be 1 to 255 visible ASCII characters."));
  std::string running = std::string(req.header("Authorization")) + '\n' + std::string(key);
  {
    std::lock_guard lock(running_m_);
    if (!running_.insert(running).second)
      return error_response(
          conflict("A request with this Idempotency-Key is still running. Try again shortly."));
  }
  struct Leave {
    Api& api;
    const std::string& running;
    ~Leave() {
      std::lock_guard lock(api.running_m_);
      api.running_.erase(running);
    }
  } leave{*this, running};
  return write_once(req, fn, Replay::yes);
}

Response Api::write_once(const Request& req, const CallerFn& fn, Replay replay) {
  return unless_busy([&] {
    TimePoint t = now();
    std::string key(replay == Replay::yes ? req.header("Idempotency-Key") : "");
    StoredAnswer answer;
    if (!key.empty())
      answer.fingerprint =
          sha256_hex(req.method + '\n' + req.path + '?' + req.query + '\n' + req.body);
    Response res;
    std::optional<Id> keep_refusal_for;
    store.transact(Store::Mode::write, [&](Tx& tx) {
      auto caller = authenticate(tx, req.header("Authorization"), t);
      if (!caller) {
        res = error_response(caller.error());
        return false;
      }
      touch_caller(tx, *caller, t);
      if (!key.empty()) {
        auto kept = tx.find_answer(caller->user.id, key);
        if (kept && kept->created_at > t - kKeepAnswers) {
          res = kept->fingerprint == answer.fingerprint
                    ? replayed(*kept)
                    : error_response(
                          {ErrorKind::unprocessable,
                           "This Idempotency-Key was already used for a different request."});
          return true;
        }
      }
      res = fn(tx, *caller);
      if (key.empty()) return res.status < 400;
      if (res.status >= 400) {
        // The refusal is kept too, but without whatever fn may have begun.
        if (res.status < 500) keep_refusal_for = caller->user.id;
        return false;
      }
      answer.status = res.status;
      answer.body = res.body;
      answer.created_at = t;
      if (!tx.save_answer(caller->user.id, key, answer, t - kKeepAnswers)) {
        res = error_response(
            conflict("A request with this Idempotency-Key is still running. Try again shortly."));
        return false;
      }
      return true;
    });
    if (keep_refusal_for) {
      answer.status = res.status;
      answer.body = res.body;
      answer.created_at = t;
      store.transact(Store::Mode::write, [&](Tx& tx) {
        return tx.save_answer(*keep_refusal_for, key, answer, t - kKeepAnswers);
      });
    }
    return res;
  });
}

void Api::purge_kept_answers() {
  TimePoint before = now() - kKeepAnswers;
  store.transact(Store::Mode::write, [&](Tx& tx) {
    tx.purge_answers(before);
    return true;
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
    return refresh ? write_once(req, fn, Replay::no) : res;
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
  add_import_routes(r, api);
}

}  // namespace quorvia::server

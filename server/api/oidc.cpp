// Sign-in through the household's OpenID Connect provider. The browser leaves from
// GET /auth/oidc/start, signs in at the provider, and comes back to GET /auth/oidc/callback,
// which answers with a redirect to the sign-in page carrying the new session in the fragment
// (never sent to a server). A signed-in person links their account the same way, starting
// from POST /auth/oidc/link.
#include "api/context.hpp"
#include "api/json.hpp"
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/url.hpp"
#include "domain/access.hpp"
#include "log.hpp"

namespace quorvia::server {

namespace {

// A sign-in has this long between leaving for the provider and coming back.
constexpr std::chrono::minutes kLoginWindow{10};

std::string random_text() { return base64url_encode(random_bytes(32)); }

Response redirect(const std::string& to) {
  Response r;
  r.status = 302;
  r.content_type.clear();
  r.headers.emplace_back("Location", to);
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

// Only a path of this site: never another origin, so the flow can't be used to send a session
// elsewhere.
std::string safe_return(std::string_view to, const char* fallback) {
  if (to.empty() || to[0] != '/' || to.starts_with("//") || to.find('\\') != std::string::npos ||
      to.find('#') != std::string::npos)
    return fallback;
  return std::string(to);
}

// Leaves for the provider: the state, nonce and PKCE verifier are kept in the database (the
// browser may come back to another instance), the state only as its hash.
Response start_flow(Api& api, std::optional<Id> link_user, const std::string& return_to,
                    std::string* url_out) {
  const std::string state = random_text(), nonce = random_text(), verifier = random_text();
  std::string why;
  auto url = api.oidc.authorization_url(state, nonce, pkce_challenge(verifier), why);
  if (!url) {
    log_event({{"event", "oidc_start_failed"}, {"reason", why}});
    return error_response(
        {ErrorKind::bad_gateway, "The sign-in provider isn't answering. Try again in a moment."});
  }
  return api.unless_busy([&] {
    api.store.transact(Store::Mode::write, [&](Tx& tx) {
      tx.purge_oidc_logins(api.now());
      tx.save_oidc_login(sha256_bytes(state), OidcLogin{nonce, verifier, link_user, return_to,
                                                        api.now() + kLoginWindow});
      return true;
    });
    if (url_out) {
      *url_out = *url;
      return ok_response();
    }
    return redirect(*url);
  });
}

}  // namespace

void add_oidc_routes(Router& r, Api& api) {
  r.add("GET", "/auth/methods", [&api](Request&) {
    json oidc = api.oidc.configured() ? json{{"name", api.oidc.settings().name}} : json();
    return json_response(200,
                         {{"password", true}, {"google", api.google.configured()}, {"oidc", oidc}});
  });

  r.add(
      "GET", "/auth/oidc/start",
      [&api](Request& req) {
        if (!api.oidc.configured())
          return error_response(not_found("Sign-in through a provider isn't set up here."));
        auto q = parse_query_strict(req.query);
        std::string to = q ? query_value(*q, "return_to").value_or("") : "";
        return start_flow(api, std::nullopt, safe_return(to, "/app"), nullptr);
      },
      Router::Runs::on_slow_pool);

  r.add(
      "POST", "/auth/oidc/link",
      [&api](Request& req) {
        if (!api.oidc.configured())
          return error_response(not_found("Sign-in through a provider isn't set up here."));
        auto who = api.caller_id(req);
        if (auto* refused = std::get_if<Response>(&who)) return *refused;
        std::string url;
        Response res = start_flow(api, std::get<Id>(who), "/app/profile", &url);
        if (res.status != 200) return res;
        return json_response(200, {{"url", url}});
      },
      Router::Runs::on_slow_pool);

  r.add(
      "GET", "/auth/oidc/callback",
      [&api](Request& req) {
        // Every failure lands on the sign-in page with one sentence; why is for the log.
        auto fail = [](const std::string& why, const std::string& words) {
          log_event({{"event", "oidc_sign_in_refused"}, {"reason", why}});
          return redirect("/auth#oidc_error=" + percent_encode(words));
        };
        const std::string kFailed = "Sign-in through your provider failed. Try again.";
        if (!api.oidc.configured()) return fail("not configured", kFailed);
        auto q = parse_query_strict(req.query);
        if (!q) return fail("bad query", kFailed);
        std::string state = query_value(*q, "state").value_or("");
        std::string code = query_value(*q, "code").value_or("");
        if (state.empty() || state.size() > 200) return fail("no state", kFailed);
        // A state is good once, and only in its window.
        std::optional<OidcLogin> login;
        Response busy = api.unless_busy([&] {
          api.store.transact(Store::Mode::write, [&](Tx& tx) {
            login = tx.take_oidc_login(sha256_bytes(state));
            return true;
          });
          return ok_response();
        });
        if (busy.status != 200) return busy;
        if (!login) return fail("unknown or used state", kFailed);
        if (api.now() > login->expires_at) return fail("state expired", kFailed);
        if (code.empty())
          return fail("provider answered " + query_value(*q, "error").value_or("no code"), kFailed);
        auto identity = api.oidc.finish(code, login->verifier, login->nonce);
        if (auto* why = std::get_if<std::string>(&identity)) return fail(*why, kFailed);
        const auto& id = std::get<OidcIdentity>(identity);

        return api.unless_busy([&] {
          Response res;
          api.store.transact(Store::Mode::write, [&](Tx& tx) {
            if (login->link_user_id) {
              auto linked =
                  link_oidc_identity(tx, *login->link_user_id, id.issuer, id.subject, api.now());
              res = linked ? redirect(login->return_to + "#oidc_linked=1")
                           : fail("link refused", linked.error().message);
              return linked.ok();
            }
            auto signed_in = login_oidc(tx, id.issuer, id.subject, id.email, id.email_verified,
                                        id.name, api.oidc.settings().allowed_domains,
                                        std::string(req.header("User-Agent")), api.now());
            if (!signed_in) {
              res = fail("account refused", signed_in.error().message);
              return false;
            }
            res = redirect("/auth#oidc_token=" + percent_encode(signed_in->access_token) +
                           "&return_to=" + percent_encode(login->return_to));
            return true;
          });
          return res;
        });
      },
      Router::Runs::on_slow_pool);
}

}  // namespace quorvia::server

#include "api/context.hpp"
#include "api/json.hpp"
#include "log.hpp"

namespace quorvia::server {

json sign_in_json(const SignIn& s) {
  return {{"access_token", s.access_token}, {"user", to_json(s.user)}};
}

namespace {
// The same words for every refusal: why a token was refused is for the log, not the client.
// Never 401 here, which every screen reads as "your session is over".
constexpr const char* kGoogleFailed = "Google sign-in failed — try again.";
}  // namespace

void add_auth_routes(Router& r, Api& api) {
  r.add("POST", "/auth/google", [&api](Request& req) {
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    std::string token =
        b.contains("id_token") && b["id_token"].is_string() ? b["id_token"].get<std::string>() : "";
    auto verified = api.google.verify(token);
    if (auto* why = std::get_if<std::string>(&verified)) {
      log_event({{"event", "google_sign_in_refused"}, {"reason", *why}});
      return error_response(invalid(kGoogleFailed));
    }
    auto result = login_google(api.store, std::get<GoogleIdentity>(verified),
                               std::string(req.header("User-Agent")), api.now());
    return respond(result, sign_in_json);
  });

  r.add("POST", "/auth/login-password", [&api](Request& req) {
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    if (!b.contains("email") || !b["email"].is_string() || !b.contains("password") ||
        !b["password"].is_string())
      return error_response(invalid("Enter your email and password."));
    auto result =
        login_password(api.store, {api.login_by_email, api.login_by_address},
                       b["email"].get<std::string>(), b["password"].get<std::string>(),
                       std::string(req.header("User-Agent")), req.client_address, api.now());
    return respond(result, sign_in_json);
  });

  r.add("POST", "/auth/set-password", authed(api, [&api](Request& req, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          PasswordChange change;
          if (!b.contains("password") || !b["password"].is_string())
            return error_response(invalid("Enter a new password."));
          change.password = b["password"].get<std::string>();
          if (b.contains("current_password") && !b["current_password"].is_null()) {
            if (!b["current_password"].is_string())
              return error_response(invalid("current_password must be text."));
            change.current_password = b["current_password"].get<std::string>();
          }
          if (b.contains("email") && !b["email"].is_null()) {
            if (!b["email"].is_string()) return error_response(invalid("email must be text."));
            change.email = trim(b["email"].get<std::string>());
          }
          auto result = set_password(api.store, caller, change,
                                     std::string(req.header("User-Agent")), api.now());
          return respond(result, sign_in_json);
        }));
}

}  // namespace quorvia::server

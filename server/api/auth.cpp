#include "api/context.hpp"
#include "api/json.hpp"

namespace quorvia::server {

json sign_in_json(const SignIn& s) {
  return {{"access_token", s.access_token}, {"user", to_json(s.user)}};
}

void add_auth_routes(Router& r, Api& api) {
  r.add("POST", "/auth/login-password", [&api](Request& req) {
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    if (!b.contains("email") || !b["email"].is_string() || !b.contains("password") ||
        !b["password"].is_string())
      return error_response(invalid("Enter your email and password."));
    std::string email = trim(b["email"].get<std::string>());
    const std::string& password = b["password"].get_ref<const std::string&>();
    if (email.empty() || password.empty())
      return error_response(invalid("Enter your email and password."));
    TimePoint now = api.now();
    LoginLimits limits{api.login_by_account, api.login_by_address};
    if (auto refused = count_login_attempt(limits, email, req.client_address, now))
      return error_response(*refused);
    // Two short transactions around the password check: that check takes tens of milliseconds
    // and must not hold the write lock.
    return api.unless_busy([&] {
      auto creds = api.store.read([&](Tx& tx) { return tx.find_user_by_email(email); });
      auto user = check_password(creds, password);
      if (!user) return error_response(user.error());
      forgive_login_attempt(limits, email, req.client_address);
      std::optional<SignIn> signed_in;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        signed_in = start_session(tx, *user, std::string(req.header("User-Agent")), now);
        return true;
      });
      return json_response(200, sign_in_json(*signed_in));
    });
  });

  r.add("POST", "/auth/set-password",
        writes(
            api,
            [&api](Request& req, Tx& tx, const Caller& caller) {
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
              auto result = set_password(tx, caller, change, std::string(req.header("User-Agent")),
                                         api.now());
              return respond(result, sign_in_json);
            },
            // Its answer carries a new token, which must not be kept for replay.
            Api::Replay::no));
}

}  // namespace quorvia::server

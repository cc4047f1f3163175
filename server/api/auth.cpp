/*
 * Handles sign-in with a Google ID token, sign-in with email and password, and setting a password;
 * all three answer sign_in_json. Google sign-in verifies the token before any transaction and then
 * logs in within one write. Password sign-in runs two write transactions around the password
 * check. Setting a password is an ordinary write handler whose answer is not kept for replay.
 */
#include "api/context.hpp"
#include "api/json.hpp"
#include "log.hpp"

namespace quorvia::server {

// The body every sign-in route answers: {"access_token": ..., "user": {...}}.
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
    // A missing or non-string id_token is handed to the verifier as an empty string; it is not
    // refused here.
    std::string token =
        b.contains("id_token") && b["id_token"].is_string() ? b["id_token"].get<std::string>() : "";
    auto verified = api.google.verify(token);
    // verify answers either a GoogleIdentity or a reason string; only the log sees the reason, and
    // the client gets the fixed kGoogleFailed text.
    if (auto* why = std::get_if<std::string>(&verified)) {
      log_event({{"event", "google_sign_in_refused"}, {"reason", *why}});
      return error_response(invalid(kGoogleFailed));
    }
    // A busy store answers 503 with Retry-After, and a full disk answers 507, instead of an
    // exception escaping.
    return api.unless_busy([&] {
      Response res;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        auto result = login_google(tx, std::get<GoogleIdentity>(verified),
                                   std::string(req.header("User-Agent")), api.now());
        res = respond(result, sign_in_json);
        // The transaction commits only when the login succeeded, so a failed login leaves no
        // changes behind.
        return result.ok();
      });
      return res;
    });
  });

  r.add("POST", "/auth/login-password", [&api](Request& req) {
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    if (!b.contains("email") || !b["email"].is_string() || !b.contains("password") ||
        !b["password"].is_string())
      return error_response(invalid("Enter your email and password."));
    std::string email = trim(b["email"].get<std::string>());
    // Unlike the email, the password is not trimmed: blanks at either end count as part of it.
    const std::string& password = b["password"].get_ref<const std::string&>();
    if (email.empty() || password.empty())
      return error_response(invalid("Enter your email and password."));
    TimePoint now = api.now();
    LoginLimits limits{api.login_by_account, api.login_by_address};
    // Two short transactions around the password check: that check takes tens of milliseconds
    // and must not hold the write lock. The first counts the attempt (refused: rolled back).
    return api.unless_busy([&] {
      std::optional<Error> refused;
      std::optional<UserCredentials> creds;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        refused = count_login_attempt(tx, limits, email, req.client_address, now);
        if (refused) return false;
        creds = tx.find_user_by_email(email);
        return true;
      });
      if (refused) return error_response(*refused);
      // creds is empty when no user has this email; it is passed to check_password as it is.
      auto user = check_password(creds, password);
      if (!user) return error_response(user.error());
      std::optional<SignIn> signed_in;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        // After a correct password, the attempts counted against this email and address are
        // cleared in the same transaction that starts the session.
        forgive_login_attempt(tx, limits, email, req.client_address);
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
              // password is required; current_password and email may be absent or null, but any
              // other non-text value is refused.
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
                // Trimmed the same way as the email at password sign-in.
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

/*
 * Handles password and Google sign-in, the bearer check on each request, and password, profile and
 * session changes. Every sign-in ends in start_session, which stores a new token's hash and
 * returns the token once. authenticate maps a "Bearer" header to a Caller, trying API tokens
 * before sessions. touch_caller writes only when the Caller is marked stale.
 */
#include "domain/accounts.hpp"

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "domain/password.hpp"

namespace quorvia::server {
namespace {

const char* kWrongCredentials = "Wrong email or password.";
const char* kTooMany = "Too many sign-in attempts. Wait 15 minutes and try again.";
const char* kSessionOver = "Your session has ended. Sign in again.";

Error unauthorized() { return {ErrorKind::unauthorized, kSessionOver}; }

// User agents are shown in the device list only; a huge one is cut rather than stored whole.
std::string short_agent(const std::string& ua) {
  // If byte 512 is the second byte of a character that starts at 511, cut steps back to 511, and
  // that character is dropped whole.
  if (ua.size() <= 512) return ua;
  size_t cut = 512;
  while (cut > 0 && (static_cast<unsigned char>(ua[cut]) & 0xC0) == 0x80)
    --cut;  // keep UTF-8 whole
  return ua.substr(0, cut);
}

}  // namespace

bool valid_email(const std::string& email) {
  // Only the shape is checked: 3 to 254 bytes, exactly one @ with text on both sides, and no
  // space, control byte or DEL. "a@b" passes.
  if (email.size() < 3 || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size() ||
      email.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : email)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

std::string new_token() { return base64url_encode(random_bytes(32)); }
std::string token_hash(const std::string& token) { return sha256_bytes(token); }

namespace {
std::string account_key(const std::string& email, const std::string& address) {
  return ascii_lower(trim(email)) + '\n' + address;
}
}  // namespace

std::optional<Error> count_login_attempt(Tx& tx, LoginLimits limits, const std::string& email,
                                         const std::string& client_address, TimePoint now) {
  // The || stops at the first refusal: once the per-account limit is hit, the per-address count is
  // not tried.
  if (!limits.by_account.try_count(tx, account_key(email, client_address), now) ||
      !limits.by_address.try_count(tx, client_address, now))
    return Error{ErrorKind::too_many, kTooMany};
  return std::nullopt;
}

void forgive_login_attempt(Tx& tx, LoginLimits limits, const std::string& email,
                           const std::string& client_address) {
  limits.by_account.take_back(tx, account_key(email, client_address));
  limits.by_address.take_back(tx, client_address);
}

Result<User> check_password(const std::optional<UserCredentials>& creds,
                            const std::string& password) {
  // An unknown email, an account without a password and a wrong password all get the same message.
  // The branch without a hash still runs burn_password_check.
  if (creds && creds->password_hash) {
    if (verify_password(password, *creds->password_hash)) return creds->user;
  } else {
    burn_password_check(password);
  }
  return invalid(kWrongCredentials);
}

bool google_owns_address(std::string_view email, std::string_view hosted_domain) {
  auto at = email.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view domain = email.substr(at + 1);
  // The comparison ignores case. An empty hosted_domain matches nothing.
  return ascii_iequals(domain, "gmail.com") || ascii_iequals(domain, "googlemail.com") ||
         (!hosted_domain.empty() && ascii_iequals(domain, hosted_domain));
}

Result<SignIn> login_google(Tx& tx, const GoogleIdentity& google, const std::string& user_agent,
                            TimePoint now) {
  auto user = tx.find_user_by_google_sub(google.sub);
  std::optional<std::string> email;
  // An unverified or malformed email counts as absent: it can't match an existing account or be
  // stored on a new one.
  if (google.email && google.email_verified && valid_email(trim(*google.email)))
    email = trim(*google.email);
  if (!user && email) {
    if (auto existing = tx.find_user_by_email(*email)) {
      // Google vouches only for addresses it runs: its own, and a Workspace domain's (hd). For any
      // other, a Google account could have been opened with someone else's address.
      if (!google_owns_address(*email, google.hosted_domain))
        return conflict("This email already has an account. Sign in with your password.");
      // Already tied to another Google account: linking would hand it over.
      if (!tx.link_google(existing->user.id, google.sub))
        return conflict("This email belongs to an account linked to another Google account.");
      user = existing->user;
    }
  }
  // The new account gets the verified email or none, no password, and the Google subject. A failed
  // link is reported like a failed creation.
  if (!user) {
    NewUser fresh;
    fresh.email = email;
    fresh.name = trim(google.name);
    fresh.created_at = now;
    user = tx.create_user(fresh);
    if (!user || !tx.link_google(user->id, google.sub))
      return conflict("Couldn't create the account. Try again.");
  }
  return start_session(tx, *user, user_agent, now);
}

SignIn start_session(Tx& tx, const User& user, const std::string& user_agent, TimePoint now) {
  std::string token = new_token();
  tx.create_session(user.id, token_hash(token), short_agent(user_agent), now);
  return SignIn{token, user};
}

Result<Caller> authenticate(Tx& tx, std::string_view authorization, TimePoint now) {
  constexpr std::string_view prefix = "Bearer ";
  if (authorization.size() <= prefix.size() ||
      !ascii_iequals(authorization.substr(0, prefix.size()), prefix))
    return unauthorized();
  // "bearer  abc " passes the case-insensitive prefix check and trims to "abc". An empty token, or
  // one over 512 bytes, is refused before any lookup.
  std::string token = trim(authorization.substr(prefix.size()));
  if (token.empty() || token.size() > 512) return unauthorized();

  // A session token (random base64url) may start with the prefix too: one not found as an API
  // token is looked up as a session.
  if (token.rfind(kApiTokenPrefix, 0) == 0)
    if (auto api_token = tx.find_api_token(token_hash(token))) {
      const auto& used = api_token->token.last_used_at;
      // The token is stale when it has never been used or was last used a minute or more ago.
      // session_id stays 0, and touch_caller chooses what to update by token_id.
      return Caller{api_token->user, 0, !used || now - *used >= std::chrono::minutes(1),
                    api_token->token.id, api_token->token.scopes};
    }
  auto found = tx.find_session(token_hash(token));
  if (!found) return unauthorized();
  bool stale = now - found->session.last_seen_at >= std::chrono::minutes(1);
  return Caller{found->user, found->session.id, stale, 0, {}};
}

void touch_caller(Tx& tx, const Caller& caller, TimePoint now) {
  // Within a minute of the last record nothing is written.
  if (!caller.seen_is_stale) return;
  if (caller.token_id)
    tx.touch_api_token(caller.token_id, now);
  else
    tx.touch_session(caller.session_id, now);
}

Result<SignIn> set_password(Tx& tx, const Caller& caller, const PasswordChange& change,
                            const std::string& user_agent, TimePoint now) {
  // The new password is checked first, so a weak one is refused whatever the current password.
  if (auto problem = password_problem(change.password)) return invalid(*problem);
  // The current password is required only when the account has a password hash.
  if (auto current_hash = tx.password_hash(caller.user.id)) {
    if (!change.current_password || change.current_password->empty())
      return invalid("Enter your current password.");
    if (!verify_password(*change.current_password, *current_hash))
      return invalid("Current password is wrong.");
  }
  std::optional<std::string> new_email;
  // An email is taken only when the account has none. If the caller's own account already holds
  // that email, it is not a conflict.
  if (!caller.user.email) {
    if (!change.email || change.email->empty()) return invalid("Enter your email.");
    if (!valid_email(*change.email)) return invalid("Enter a valid email address.");
    auto other = tx.find_user_by_email(*change.email);
    if (other && other->user.id != caller.user.id)
      return conflict("That email is already used by another account.");
    new_email = change.email;
  }
  tx.set_password(caller.user.id, hash_password(change.password), new_email);
  std::string token = new_token();
  // The new session is created first so delete_other_sessions can spare it by id. Every other
  // session ends, including the one that made this request.
  Id kept = tx.create_session(caller.user.id, token_hash(token), short_agent(user_agent), now);
  tx.delete_other_sessions(caller.user.id, kept);
  auto user = tx.find_user(caller.user.id);
  if (!user) return not_found("Account not found.");
  return SignIn{token, *user};
}

Result<User> update_profile(Tx& tx, const Caller& caller, const ProfileChanges& changes) {
  tx.update_profile(caller.user.id, changes);
  auto user = tx.find_user(caller.user.id);
  if (!user) return not_found("Account not found.");
  return *user;
}

std::vector<Session> list_sessions(Tx& tx, const Caller& caller) {
  return tx.list_sessions(caller.user.id);
}

Result<Done> revoke_session(Tx& tx, const Caller& caller, Id session_id) {
  if (!tx.delete_session(caller.user.id, session_id)) return not_found("Session not found.");
  return Done{};
}

Result<User> add_user(Tx& tx, const std::string& email_in, const std::string& name,
                      const std::string& password, TimePoint now) {
  // Only the email is trimmed; the name is stored as given. A duplicate email shows up as a
  // nullopt from create_user.
  std::string email = trim(email_in);
  if (!valid_email(email)) return invalid("Enter a valid email address.");
  if (auto problem = password_problem(password)) return invalid(*problem);
  auto user = tx.create_user(NewUser{email, name, hash_password(password), now});
  if (!user) return conflict("A user with that email already exists.");
  return *user;
}

}  // namespace quorvia::server

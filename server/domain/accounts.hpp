// Accounts and sessions: sign-in, tokens, passwords, profile.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "domain/error.hpp"
#include "domain/rate_limit.hpp"
#include "google/identity.hpp"
#include "store/store.hpp"

namespace quorvia::server {

struct SignIn {
  std::string access_token;
  User user;
};

// The caller of an authenticated request.
struct Caller {
  User user;
  Id session_id = 0;           // 0 for an API token
  bool seen_is_stale = false;  // last_seen_at (a token's last use) is due for its refresh
  // An API token: its id and the scopes it was given (see api/tokens.hpp).
  Id token_id = 0;
  std::string token_scopes;
};

// Sign-in attempts are counted per (email, address), so that a stranger elsewhere cannot lock
// the owner out, and per address, so that one address cannot try many accounts.
struct LoginLimits {
  const AttemptLimiter& by_account;
  const AttemptLimiter& by_address;
};

bool valid_email(const std::string& email);

// What every personal API token starts with, so that it is told from a session token (and found
// by secret scanners).
inline constexpr std::string_view kApiTokenPrefix = "qv_";

// A new random token: only its SHA-256 is stored.
std::string new_token();
std::string token_hash(const std::string& token);

// Counts the attempt before the password is checked, so concurrent guesses cannot slip past the
// limit; a correct password takes its attempt back. Answers an error when the limit is reached;
// then the caller rolls back, so that nothing was counted.
std::optional<Error> count_login_attempt(Tx& tx, LoginLimits limits, const std::string& email,
                                         const std::string& client_address, TimePoint now);
void forgive_login_attempt(Tx& tx, LoginLimits limits, const std::string& email,
                           const std::string& client_address);

// The account behind an email and password, checked without holding a transaction (the
// password check takes tens of milliseconds). creds: what find_user_by_email answered.
Result<User> check_password(const std::optional<UserCredentials>& creds,
                            const std::string& password);
SignIn start_session(Tx& tx, const User& user, const std::string& user_agent, TimePoint now);

// "Bearer <token>" → the caller; seen_is_stale tells that last_seen_at is due for its
// once-a-minute refresh (touch_caller, in a write transaction).
Result<Caller> authenticate(Tx& tx, std::string_view authorization, TimePoint now);
void touch_caller(Tx& tx, const Caller& caller, TimePoint now);

// A verified Google identity → a session: the account with that Google subject; else, for a
// verified email Google is the authority for (google_owns_address), the account with that email
// (which gets linked); else a new account without a password. Any other email that already has
// an account is a conflict: an unverified email, or one of another provider, never reaches it.
Result<SignIn> login_google(Tx& tx, const GoogleIdentity& google, const std::string& user_agent,
                            TimePoint now);
// Whether Google runs the address: @gmail.com, @googlemail.com, or the token's Workspace domain.
bool google_owns_address(std::string_view email, std::string_view hosted_domain);

struct PasswordChange {
  std::string password;
  std::optional<std::string> current_password;
  std::optional<std::string> email;  // trimmed; used only when the account has none
};
// Issues a new token for the caller and revokes every other session of the account, so a token
// that leaked does not outlive the change. Hashes only once the current password checked out.
Result<SignIn> set_password(Tx& tx, const Caller& caller, const PasswordChange& change,
                            const std::string& user_agent, TimePoint now);

Result<User> update_profile(Tx& tx, const Caller& caller, const ProfileChanges& changes);

std::vector<Session> list_sessions(Tx& tx, const Caller& caller);
Result<Done> revoke_session(Tx& tx, const Caller& caller, Id session_id);

// For the admin command line.
Result<User> add_user(Tx& tx, const std::string& email, const std::string& name,
                      const std::string& password, TimePoint now);

}  // namespace quorvia::server

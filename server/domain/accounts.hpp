// Accounts and sessions: sign-in, tokens, passwords, profile.
#pragma once
#include <optional>
#include <string>
#include <vector>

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
  Id session_id = 0;
  bool seen_is_stale = false;  // last_seen_at is due for its once-a-minute refresh
};

struct LoginLimits {
  AttemptLimiter& by_email;
  AttemptLimiter& by_address;
};

std::string trim(std::string_view s);
bool valid_email(const std::string& email);

// A new random token: only its SHA-256 is stored.
std::string new_token();
std::string token_hash(const std::string& token);

Result<SignIn> login_password(Store& store, LoginLimits limits, const std::string& email,
                              const std::string& password, const std::string& user_agent,
                              const std::string& client_address, TimePoint now);

// A verified Google identity → a session: the account with that Google subject; else, for a
// verified email, the account with that email (which gets linked); else a new account without
// a password. An unverified email never reaches an existing account.
Result<SignIn> login_google(Store& store, const GoogleIdentity& google,
                            const std::string& user_agent, TimePoint now);

// "Bearer <token>" → the caller; refreshes last_seen_at at most once a minute (or, with
// refresh false, only reports in seen_is_stale that it is due).
Result<Caller> authenticate(Store& store, std::string_view authorization, TimePoint now,
                            bool refresh = true);

struct PasswordChange {
  std::string password;
  std::optional<std::string> current_password;
  std::optional<std::string> email;  // trimmed; used only when the account has none
};
// Issues a new token for the caller and revokes the caller's old one.
Result<SignIn> set_password(Store& store, const Caller& caller, const PasswordChange& change,
                            const std::string& user_agent, TimePoint now);

Result<User> update_profile(Store& store, const Caller& caller, const ProfileChanges& changes);

std::vector<Session> list_sessions(Store& store, const Caller& caller);
Result<Done> revoke_session(Store& store, const Caller& caller, Id session_id);

// For the admin command line. The password has been checked by the caller.
Result<User> add_user(Store& store, const std::string& email, const std::string& name,
                      const std::string& password, TimePoint now);

}  // namespace quorvia::server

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

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// User agents are shown in the device list only; a huge one is cut rather than stored whole.
std::string short_agent(const std::string& ua) {
  if (ua.size() <= 512) return ua;
  size_t cut = 512;
  while (cut > 0 && (static_cast<unsigned char>(ua[cut]) & 0xC0) == 0x80)
    --cut;  // keep UTF-8 whole
  return ua.substr(0, cut);
}

}  // namespace

std::string trim(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool valid_email(const std::string& email) {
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

Result<SignIn> login_password(Store& store, LoginLimits limits, const std::string& email_in,
                              const std::string& password, const std::string& user_agent,
                              const std::string& client_address, TimePoint now) {
  std::string email = trim(email_in);
  if (email.empty() || password.empty()) return invalid("Enter your email and password.");
  std::string email_key = "email:" + ascii_lower(email);
  std::string address_key = "addr:" + client_address;
  if (limits.by_email.blocked(email_key, now) || limits.by_address.blocked(address_key, now))
    return Error{ErrorKind::too_many, kTooMany};

  auto creds = store.read([&](Tx& tx) { return tx.find_user_by_email(email); });
  bool ok = false;
  if (creds && creds->password_hash) {
    ok = verify_password(password, *creds->password_hash);
  } else {
    burn_password_check(password);
  }
  if (!ok) {
    limits.by_email.record_failure(email_key, now);
    limits.by_address.record_failure(address_key, now);
    return invalid(kWrongCredentials);
  }
  std::string token = new_token();
  store.transact(Store::Mode::write, [&](Tx& tx) {
    tx.create_session(creds->user.id, token_hash(token), short_agent(user_agent), now);
    return true;
  });
  return SignIn{token, creds->user};
}

Result<SignIn> login_google(Store& store, const GoogleIdentity& google,
                            const std::string& user_agent, TimePoint now) {
  std::string token = new_token();
  auto result = store.write([&](Tx& tx) -> Result<User> {
    auto user = tx.find_user_by_google_sub(google.sub);
    std::optional<std::string> email;
    if (google.email && google.email_verified && valid_email(trim(*google.email)))
      email = trim(*google.email);
    if (!user && email) {
      if (auto existing = tx.find_user_by_email(*email)) {
        // Already tied to another Google account: linking would hand it over.
        if (!tx.link_google(existing->user.id, google.sub))
          return conflict("This email belongs to an account linked to another Google account.");
        user = existing->user;
      }
    }
    if (!user) {
      NewUser fresh;
      fresh.email = email;
      fresh.name = trim(google.name);
      fresh.created_at = now;
      user = tx.create_user(fresh);
      if (!user || !tx.link_google(user->id, google.sub))
        return conflict("Couldn't create the account. Try again.");
    }
    tx.create_session(user->id, token_hash(token), short_agent(user_agent), now);
    return *user;
  });
  if (!result) return result.error();
  return SignIn{token, result.value()};
}

Result<Caller> authenticate(Store& store, std::string_view authorization, TimePoint now,
                            bool refresh) {
  constexpr std::string_view prefix = "Bearer ";
  if (authorization.size() <= prefix.size()) return unauthorized();
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != std::tolower(prefix[i]))
      return unauthorized();
  std::string token = trim(authorization.substr(prefix.size()));
  if (token.empty() || token.size() > 512) return unauthorized();

  auto found = store.read([&](Tx& tx) { return tx.find_session(token_hash(token)); });
  if (!found) return unauthorized();
  bool stale = now - found->session.last_seen_at >= std::chrono::minutes(1);
  if (stale && !refresh) return Caller{found->user, found->session.id, true};
  if (stale) {
    store.transact(Store::Mode::write, [&](Tx& tx) {
      tx.touch_session(found->session.id, now);
      return true;
    });
  }
  return Caller{found->user, found->session.id};
}

Result<SignIn> set_password(Store& store, const Caller& caller, const PasswordChange& change,
                            const std::string& user_agent, TimePoint now) {
  if (auto problem = password_problem(change.password)) return invalid(*problem);
  auto current_hash = store.read([&](Tx& tx) { return tx.password_hash(caller.user.id); });
  if (current_hash) {
    if (!change.current_password || change.current_password->empty())
      return invalid("Enter your current password.");
    if (!verify_password(*change.current_password, *current_hash))
      return invalid("Current password is wrong.");
  }
  std::optional<std::string> new_email;
  if (!caller.user.email) {
    if (!change.email || change.email->empty()) return invalid("Enter your email.");
    if (!valid_email(*change.email)) return invalid("Enter a valid email address.");
    new_email = change.email;
  }
  // Hash outside the write transaction: it takes tens of milliseconds.
  std::string hash = hash_password(change.password);
  std::string token = new_token();
  return store.write([&](Tx& tx) -> Result<SignIn> {
    if (new_email) {
      auto other = tx.find_user_by_email(*new_email);
      if (other && other->user.id != caller.user.id)
        return conflict("That email is already used by another account.");
    }
    tx.set_password(caller.user.id, hash, new_email);
    tx.create_session(caller.user.id, token_hash(token), short_agent(user_agent), now);
    tx.delete_session(caller.user.id, caller.session_id);
    auto user = tx.find_user(caller.user.id);
    if (!user) return not_found("Account not found.");
    return SignIn{token, *user};
  });
}

Result<User> update_profile(Store& store, const Caller& caller, const ProfileChanges& changes) {
  return store.write([&](Tx& tx) -> Result<User> {
    tx.update_profile(caller.user.id, changes);
    auto user = tx.find_user(caller.user.id);
    if (!user) return not_found("Account not found.");
    return *user;
  });
}

std::vector<Session> list_sessions(Store& store, const Caller& caller) {
  return store.read([&](Tx& tx) { return tx.list_sessions(caller.user.id); });
}

Result<Done> revoke_session(Store& store, const Caller& caller, Id session_id) {
  return store.write([&](Tx& tx) -> Result<Done> {
    if (!tx.delete_session(caller.user.id, session_id)) return not_found("Session not found.");
    return Done{};
  });
}

Result<User> add_user(Store& store, const std::string& email_in, const std::string& name,
                      const std::string& password, TimePoint now) {
  std::string email = trim(email_in);
  if (!valid_email(email)) return invalid("Enter a valid email address.");
  if (auto problem = password_problem(password)) return invalid(*problem);
  std::string hash = hash_password(password);
  return store.write([&](Tx& tx) -> Result<User> {
    auto user = tx.create_user(NewUser{email, name, hash, now});
    if (!user) return conflict("A user with that email already exists.");
    return *user;
  });
}

}  // namespace quorvia::server

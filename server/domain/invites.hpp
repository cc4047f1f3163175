// One-time sign-up links: a signed-in person makes one for someone else, who makes their own
// account with it. Only the link's SHA-256 is kept; it serves one account and lasts a week.
#pragma once
#include <string>

#include "domain/accounts.hpp"
#include "domain/error.hpp"

namespace quorvia::server {

inline constexpr auto kInviteLifetime = std::chrono::days(7);
// Open links per person: enough for a household, not a way to mint accounts in bulk.
inline constexpr int kOpenInvitesLimit = 20;

struct Invite {
  std::string token;  // shown once, in the link
  TimePoint expires_at{};
};
Result<Invite> create_invite(Tx& tx, const Caller& caller, TimePoint now);

struct InviteSignUp {
  std::string invite;
  std::string email;  // trimmed
  std::string name;   // trimmed
  std::string password;
};
// Checks what can be checked without the password hash: the fields and the link.
std::optional<Error> check_invite_sign_up(Tx& tx, const InviteSignUp& in, TimePoint now);
// Makes the account with the password's hash (made outside any transaction) and uses the link
// up, both or neither; answers a session for the new account.
Result<SignIn> sign_up_with_invite(Tx& tx, const InviteSignUp& in, const std::string& password_hash,
                                   const std::string& user_agent, TimePoint now);

}  // namespace quorvia::server

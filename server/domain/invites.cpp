/*
 * Invite rules: making a link stores only its hash, and signing up is checked first, then done in
 * a second step that creates the account and uses the link in the same transaction.
 */
#include "domain/invites.hpp"

#include "domain/password.hpp"

namespace quorvia::server {
namespace {

// One message for every way a link fails here: empty, not open, or used by another sign-up first.
Error invite_not_open() {
  return invalid("This invite link has expired or was already used. Ask for a new one.");
}

}  // namespace

Result<Invite> create_invite(Tx& tx, const Caller& caller, TimePoint now) {
  if (tx.count_open_invites(caller.user.id, now) >= kOpenInvitesLimit)
    return conflict("You have " + std::to_string(kOpenInvitesLimit) +
                    " invite links waiting to be used. Wait for one to be used or to expire.");
  // The raw token goes back to the caller only; the store gets token_hash of it.
  Invite invite{new_token(), now + kInviteLifetime};
  tx.create_invite(caller.user.id, token_hash(invite.token), now, invite.expires_at);
  return invite;
}

std::optional<Error> check_invite_sign_up(Tx& tx, const InviteSignUp& in, TimePoint now) {
  // The link is checked before the fields, so a closed link is reported even when the other fields
  // are also wrong.
  if (in.invite.empty() || !tx.invite_is_open(token_hash(in.invite), now)) return invite_not_open();
  if (!valid_email(in.email)) return invalid("Enter a valid email address.");
  if (auto problem = password_problem(in.password)) return invalid(*problem);
  if (tx.find_user_by_email(in.email))
    return conflict("An account with this email already exists. Sign in instead.");
  return std::nullopt;
}

Result<SignIn> sign_up_with_invite(Tx& tx, const InviteSignUp& in, const std::string& password_hash,
                                   const std::string& user_agent, TimePoint now) {
  auto user = tx.create_user(NewUser{in.email, in.name, password_hash, now});
  if (!user) return conflict("An account with this email already exists. Sign in instead.");
  // Another sign-up may have used the link meanwhile: then this account is rolled back.
  if (!tx.use_invite(token_hash(in.invite), user->id, now)) return invite_not_open();
  return start_session(tx, *user, user_agent, now);
}

}  // namespace quorvia::server

/*
 * Makes the first account while none exists and signs it in, and also makes the one-time code that
 * lets a remote caller do it. set_up_first_account counts users in the same transaction that
 * creates the user, and answers not_found once any account exists.
 */
#include "domain/setup.hpp"

#include <openssl/crypto.h>

#include "common/crypto.hpp"
#include "domain/password.hpp"

namespace quorvia::server {

namespace {
constexpr const char* kOver = "Quorvia is already set up. Sign in instead.";

bool code_matches(const std::string& expected, const std::optional<std::string>& given) {
  // An empty expected code means none was made, so nothing matches. Unequal lengths are rejected
  // first, because the constant-time compare needs two buffers of the same size.
  if (expected.empty() || !given || given->size() != expected.size()) return false;
  // Compared in constant time, so the answer's timing tells nothing about the code.
  return CRYPTO_memcmp(expected.data(), given->data(), expected.size()) == 0;
}
}  // namespace

bool setup_needed(Tx& tx) { return tx.count_users() == 0; }

Result<SignIn> set_up_first_account(Tx& tx, const SetupAccess& access, const SetupRequest& request,
                                    const std::string& user_agent, TimePoint now) {
  // Counted inside the write transaction: two set-ups at once make one account, not two.
  if (!setup_needed(tx)) return not_found(kOver);
  // Access is checked before any field, so a caller without the right learns nothing about whether
  // its email or password would pass.
  if (!access.loopback_peer && !code_matches(access.code, request.code))
    return Error{ErrorKind::invalid, access.code.empty()
                                         ? "Set up Quorvia on the computer it runs on."
                                         : "Enter the set-up code from the service's log."};
  std::string email = trim(request.email);
  if (!valid_email(email)) return invalid("Enter a valid email address.");
  if (auto problem = password_problem(request.password)) return invalid(*problem);
  std::string name = trim(request.name);
  if (utf8_length(name) > 100) return invalid("Name must be at most 100 characters.");
  auto user = tx.create_user(NewUser{email, name, hash_password(request.password), now});
  // A user that could not be created is answered as though set-up were already over.
  if (!user) return not_found(kOver);
  return start_session(tx, *user, user_agent, now);
}

std::string new_setup_code() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string out;
  // Each random byte picks a character of the alphabet by remainder, so the code is always ten
  // characters drawn from it.
  for (unsigned char b : random_bytes(10)) out += kAlphabet[b % kAlphabet.size()];
  return out;
}

}  // namespace quorvia::server

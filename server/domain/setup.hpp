// First-run set-up: while the service has no account, the first one can be made from the
// sign-in screen instead of a terminal. Only a caller on this machine, or one who read the
// one-time code from the service's log, may make it; once any account exists set-up is over.
#pragma once
#include <optional>
#include <string>

#include "domain/accounts.hpp"

namespace quorvia::server {

struct SetupRequest {
  std::string email;
  std::string name;
  std::string password;
  std::optional<std::string> code;
};

// Who may set up: a direct loopback peer (not one a proxy forwarded), or anyone with the code.
struct SetupAccess {
  bool loopback_peer = false;
  std::string code;  // the service's one-time code; empty: none was made
};

bool setup_needed(Tx& tx);

// Makes the first account and signs it in. not_found once any account exists (set-up is over
// for good); invalid for a bad email, name or password, or a caller without the right.
Result<SignIn> set_up_first_account(Tx& tx, const SetupAccess& access, const SetupRequest& request,
                                    const std::string& user_agent, TimePoint now);

// A fresh one-time code: 10 characters of an alphabet without look-alikes.
std::string new_setup_code();

}  // namespace quorvia::server

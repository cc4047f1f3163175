// Who a verified Google ID token says the user is.
#pragma once
#include <optional>
#include <string>

namespace quorvia::server {

struct GoogleIdentity {
  std::string sub;  // Google's stable id for the account
  std::optional<std::string> email;
  bool email_verified = false;
  std::string name;
  std::string hosted_domain;  // the token's "hd": the Workspace domain that manages the account
  std::string nonce;          // echoed from the sign-in request, when it sent one
};

}  // namespace quorvia::server

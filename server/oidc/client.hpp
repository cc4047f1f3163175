// Sign-in through the household's own OpenID Connect provider: its discovery document and key
// set (each kept as long as its Cache-Control says), the authorization-code flow with PKCE, and
// the checks that make an ID token ours (signature, issuer, audience, expiry, nonce).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/time.hpp"
#include "google/id_token.hpp"
#include "net/http_client.hpp"

namespace quorvia::server {

struct OidcSettings {
  std::string issuer;  // exactly as the provider's tokens name it
  std::string client_id;
  std::string client_secret;
  std::string name = "Sign in with your provider";  // the button's words
  std::vector<std::string> allowed_domains;         // lower-case; an email here may link or create
  std::string redirect_uri;                         // this service's …/api/auth/oidc/callback
  bool configured() const { return !issuer.empty() && !client_id.empty(); }
};

struct OidcEndpoints {
  std::string authorization;
  std::string token;
  std::string jwks;
};

// Who a verified ID token says the person is.
struct OidcIdentity {
  std::string issuer;
  std::string subject;
  std::optional<std::string> email;
  bool email_verified = false;
  std::string name;
};

// The value, or why not (for the log only: never shown to the person).
template <class T>
using OidcResult = std::variant<T, std::string>;

class OidcClient {
 public:
  using Fetch = std::function<OutboundResult(const OutboundRequest&)>;
  OidcClient(OidcSettings settings, std::function<TimePoint()> clock, Fetch fetch = send_request);
  ~OidcClient();

  const OidcSettings& settings() const { return settings_; }
  bool configured() const { return settings_.configured(); }

  OidcResult<OidcEndpoints> endpoints();
  // Where to send the browser: state and nonce are echoed back; challenge is the S256 of the
  // PKCE verifier. Empty (and why) when the provider's endpoints are unknown.
  std::optional<std::string> authorization_url(const std::string& state, const std::string& nonce,
                                               const std::string& challenge, std::string& why);
  // Trades the code (with the PKCE verifier) for an ID token and checks it.
  OidcResult<OidcIdentity> finish(const std::string& code, const std::string& verifier,
                                  const std::string& nonce);
  // Checks an ID token: signature by a key of the provider's set, issuer, audience, expiry, nonce.
  OidcResult<OidcIdentity> verify(const std::string& id_token, const std::string& nonce);

 private:
  OidcSettings settings_;
  std::function<TimePoint()> clock_;
  Fetch fetch_;
  std::mutex mutex_;
  std::optional<OidcEndpoints> endpoints_;  // under mutex_
  TimePoint fresh_until_{};
  std::optional<TimePoint> fetched_at_;
  std::shared_ptr<GoogleIdTokenVerifier> verifier_;  // for endpoints_->jwks
};

// The client secret from its file (one line); refused when group or others may read the file.
std::optional<std::string> read_oidc_secret(const std::string& path, std::string& why);

// PKCE (RFC 7636): the S256 challenge of a verifier.
std::string pkce_challenge(const std::string& verifier);

}  // namespace quorvia::server

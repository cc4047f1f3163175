// Verifies Google ID tokens ourselves: RS256 signatures against Google's published key set, and
// the claims that make a token ours and current.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/time.hpp"
#include "google/identity.hpp"
#include "net/http_client.hpp"

namespace quorvia::server {

inline constexpr const char* kGoogleJwksUrl = "https://www.googleapis.com/oauth2/v3/certs";

struct GoogleVerifierOptions {
  std::string jwks_url = kGoogleJwksUrl;
  std::vector<std::string> client_ids;  // accepted audiences (web and desktop clients)
};

// The identity, or why the token was refused (for the log only: never shown to the user).
using GoogleVerification = std::variant<GoogleIdentity, std::string>;

class GoogleIdTokenVerifier {
 public:
  using Fetch = std::function<OutboundResult(const OutboundRequest&)>;
  GoogleIdTokenVerifier(GoogleVerifierOptions options, std::function<TimePoint()> clock,
                        Fetch fetch = send_request);
  ~GoogleIdTokenVerifier();

  bool configured() const { return !options_.client_ids.empty(); }
  // For another OpenID Connect provider: the "iss" values accepted instead of Google's.
  void accept_issuers(std::vector<std::string> issuers) { issuers_ = std::move(issuers); }
  GoogleVerification verify(std::string_view token);

  // Key set downloads so far (successful or not).
  int fetch_count() const;

 private:
  struct Key;
  // The key for kid, fetching the set when it is due; nullptr when there is none.
  std::shared_ptr<Key> key_for(const std::string& kid, std::string& why);
  void refresh(TimePoint now, std::string& why);

  GoogleVerifierOptions options_;
  std::vector<std::string> issuers_ = {"accounts.google.com", "https://accounts.google.com"};
  std::function<TimePoint()> clock_;
  Fetch fetch_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Key>> keys_;
  std::optional<TimePoint> fetched_at_;  // last attempt
  TimePoint fresh_until_{};
  int fetches_ = 0;
};

// Seconds of Cache-Control max-age, when the header gives one (and no no-store / no-cache).
std::optional<long> cache_max_age(std::string_view cache_control);

}  // namespace quorvia::server

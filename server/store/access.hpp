// Ways into a board besides a session: personal API tokens, private calendar feeds, and the
// OpenID Connect identities linked to accounts. Tokens and secrets are found by their SHA-256.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/records.hpp"

namespace quorvia::server {

struct ApiToken {
  Id id = 0;
  Id user_id = 0;
  std::string name;
  std::string scopes;  // space-separated scope names
  TimePoint created_at{};
  std::optional<TimePoint> last_used_at;
};

struct CalendarFeed {
  Id id = 0;
  Id user_id = 0;
  std::string name;
  std::string scope;  // "planned", "important" or "next14"
  bool show_titles = true;
  TimePoint created_at{};
  std::optional<TimePoint> last_used_at;
  std::string content_hash;  // SHA-256 of what it last answered; empty before its first read
  std::optional<TimePoint> changed_at;  // when that answer last changed
};

// A sign-in through the provider between its start and the browser's return.
struct OidcLogin {
  std::string nonce;
  std::string verifier;            // PKCE code verifier
  std::optional<Id> link_user_id;  // set when a signed-in person links their account
  std::string return_to;
  TimePoint expires_at{};
};

class AccessTx {
 public:
  virtual ~AccessTx() = default;

  virtual Id create_api_token(Id user_id, const std::string& token_hash, const std::string& name,
                              const std::string& scopes, TimePoint now) = 0;
  struct TokenUser {
    ApiToken token;
    User user;
  };
  virtual std::optional<TokenUser> find_api_token(const std::string& token_hash) = 0;
  virtual void touch_api_token(Id token_id, TimePoint now) = 0;
  // Newest first.
  virtual std::vector<ApiToken> list_api_tokens(Id user_id) = 0;
  virtual bool delete_api_token(Id user_id, Id token_id) = 0;

  virtual CalendarFeed create_feed(Id user_id, const std::string& secret_hash,
                                   const CalendarFeed& feed, TimePoint now) = 0;
  virtual std::optional<CalendarFeed> find_feed(const std::string& secret_hash) = 0;
  virtual void touch_feed(Id feed_id, TimePoint now) = 0;
  virtual void set_feed_content(Id feed_id, const std::string& content_hash, TimePoint now) = 0;
  virtual std::vector<CalendarFeed> list_feeds(Id user_id) = 0;
  // Gives the feed a new secret (the old one stops at commit); false when it is not the user's.
  virtual bool rotate_feed(Id user_id, Id feed_id, const std::string& secret_hash) = 0;
  virtual bool delete_feed(Id user_id, Id feed_id) = 0;

  virtual std::optional<Id> find_oidc_user(const std::string& issuer,
                                           const std::string& subject) = 0;
  // False when the identity is linked already (to anyone).
  virtual bool link_oidc(Id user_id, const std::string& issuer, const std::string& subject,
                         TimePoint now) = 0;
  virtual void save_oidc_login(const std::string& state_hash, const OidcLogin& login) = 0;
  // Takes the login out (a state is good once); empty when unknown.
  virtual std::optional<OidcLogin> take_oidc_login(const std::string& state_hash) = 0;
  virtual int64_t purge_oidc_logins(TimePoint now) = 0;
};

}  // namespace quorvia::server

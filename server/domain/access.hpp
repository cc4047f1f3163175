// Personal API tokens and private calendar feeds: ways into one person's board that are not a
// session. Both are random 256-bit secrets handed out once and kept only as their SHA-256.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "store/store.hpp"

namespace quorvia::server {

// The scopes a token may be given, in the order screens show them.
inline constexpr std::array<std::string_view, 4> kTokenScopes = {"tasks:read", "tasks:write",
                                                                 "categories", "export"};
// Whether a token's space-separated scopes include scope.
bool has_scope(std::string_view scopes, std::string_view scope);

struct IssuedToken {
  std::string token;  // shown once
  ApiToken record;
};
// name: trimmed, 1..60 characters; scopes: at least one, each from kTokenScopes.
Result<IssuedToken> create_api_token(Tx& tx, const Caller& caller, const std::string& name,
                                     const std::vector<std::string>& scopes, TimePoint now);
std::vector<ApiToken> list_api_tokens(Tx& tx, const Caller& caller);
Result<Done> revoke_api_token(Tx& tx, const Caller& caller, Id token_id);

// What a feed shows: every planned task, the important ones, or those of the next 14 days.
inline constexpr std::array<std::string_view, 3> kFeedScopes = {"planned", "important", "next14"};

struct IssuedFeed {
  std::string secret;  // the address's secret part, shown once
  CalendarFeed feed;
};
Result<IssuedFeed> create_feed(Tx& tx, const Caller& caller, const std::string& name,
                               const std::string& scope, bool show_titles, TimePoint now);
std::vector<CalendarFeed> list_feeds(Tx& tx, const Caller& caller);
// A new secret for the feed: the old address stops at once.
Result<IssuedFeed> rotate_feed(Tx& tx, const Caller& caller, Id feed_id);
Result<Done> delete_feed(Tx& tx, const Caller& caller, Id feed_id);

// The SHA-256 a secret is found by. Any text is hashed the same way, well-formed or not, so an
// unknown or malformed secret costs what a good one does.
std::string secret_hash(std::string_view secret);
// The tasks a feed shows on `today`: planned ones (with a day) in its scope, done ones included.
std::vector<Task> feed_tasks(Tx& tx, const CalendarFeed& feed, DayNumber today);

}  // namespace quorvia::server

namespace quorvia::server {

// Whether email's domain is one of allowed (lower-case names, matched exactly).
bool email_domain_allowed(std::string_view email, const std::vector<std::string>& allowed);

// A person the household's provider vouched for → a session: the account linked to that
// identity; else, for a verified email in an allowed domain, the account with that email (linked
// now) or a new one. Anything else is refused: an unverified email, or one outside the allowed
// domains, never reaches an account, and such a person links from a signed-in profile instead.
Result<SignIn> login_oidc(Tx& tx, const std::string& issuer, const std::string& subject,
                          const std::optional<std::string>& email, bool email_verified,
                          const std::string& name, const std::vector<std::string>& allowed_domains,
                          const std::string& user_agent, TimePoint now);
// Links the identity to a signed-in person's account, whatever its email.
Result<Done> link_oidc_identity(Tx& tx, Id user_id, const std::string& issuer,
                                const std::string& subject, TimePoint now);

}  // namespace quorvia::server

/*
 * Issues, lists and removes a person's API tokens and calendar feeds, and turns a sign-in
 * provider's identity into a session. Each issuing path checks the name, checks the scope against
 * the fixed lists, and refuses once the account is at its cap. It then makes a random secret,
 * stores only its hash and returns the plain secret once. Every query is keyed by the caller's own
 * user id.
 */
#include "domain/access.hpp"

#include <algorithm>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/text.hpp"
#include "domain/week.hpp"

namespace quorvia::server {

namespace {
// Enough for every script and calendar a person keeps; a cap keeps one account from filling the
// table.
constexpr size_t kMaxTokens = 50;
constexpr size_t kMaxFeeds = 20;
constexpr size_t kMaxName = 60;

std::string new_secret() { return base64url_encode(random_bytes(32)); }

// Trims before both checks, so "  " is refused as empty, and surrounding spaces never count toward
// the 60 characters; the trimmed name is what gets stored.
Result<std::string> checked_name(const std::string& raw) {
  std::string name = trim(raw);
  if (name.empty()) return invalid("Give it a name.");
  if (utf8_length(name) > kMaxName)
    return invalid("Names are at most " + std::to_string(kMaxName) + " characters.");
  return name;
}
}  // namespace

// Compares whole words only. For "tasks:read export" and "export", "tasks:read" fails, the prefix
// through the space is dropped, and "export" matches; "tasks" never matches "tasks:read".
bool has_scope(std::string_view scopes, std::string_view scope) {
  while (!scopes.empty()) {
    auto space = scopes.find(' ');
    if (scopes.substr(0, space) == scope) return true;
    if (space == std::string_view::npos) break;
    scopes.remove_prefix(space + 1);
  }
  return false;
}

Result<IssuedToken> create_api_token(Tx& tx, const Caller& caller, const std::string& raw_name,
                                     const std::vector<std::string>& scopes, TimePoint now) {
  auto name = checked_name(raw_name);
  if (!name) return name.error();
  if (scopes.empty()) return invalid("Choose at least one scope.");
  // Stored in the screens' order, each once.
  std::string joined;
  // Built from kTokenScopes, not from the input, so request order and duplicates don't matter:
  // {"export", "tasks:read", "export"} is stored as "tasks:read export".
  for (auto known : kTokenScopes)
    if (std::find(scopes.begin(), scopes.end(), known) != scopes.end())
      joined += (joined.empty() ? "" : " ") + std::string(known);
  for (const auto& s : scopes)
    if (std::find(kTokenScopes.begin(), kTokenScopes.end(), s) == kTokenScopes.end())
      return invalid("Unknown scope: " + s + ".");
  // With 49 tokens a 50th is issued; with 50 the request is refused.
  if (tx.list_api_tokens(caller.user.id).size() >= kMaxTokens)
    return conflict("You have as many API tokens as an account may have. Revoke one first.");
  // The prefix lets authenticate tell this token from a session token; only the hash of the whole
  // string, prefix included, is stored.
  std::string token = std::string(kApiTokenPrefix) + new_secret();
  Id id = tx.create_api_token(caller.user.id, token_hash(token), name.value(), joined, now);
  return IssuedToken{token, ApiToken{id, caller.user.id, name.value(), joined, now, std::nullopt}};
}

std::vector<ApiToken> list_api_tokens(Tx& tx, const Caller& caller) {
  return tx.list_api_tokens(caller.user.id);
}

Result<Done> revoke_api_token(Tx& tx, const Caller& caller, Id token_id) {
  // Deleting by user id and token id together makes another account's token look the same as a
  // missing one.
  if (!tx.delete_api_token(caller.user.id, token_id)) return not_found("Token not found.");
  return Done{};
}

std::string secret_hash(std::string_view secret) { return sha256_bytes(secret); }

Result<IssuedFeed> create_feed(Tx& tx, const Caller& caller, const std::string& raw_name,
                               const std::string& scope, bool show_titles, TimePoint now) {
  auto name = checked_name(raw_name);
  if (!name) return name.error();
  if (std::find(kFeedScopes.begin(), kFeedScopes.end(), scope) == kFeedScopes.end())
    return invalid("Choose what the feed shows: planned, important or next14.");
  if (tx.list_feeds(caller.user.id).size() >= kMaxFeeds)
    return conflict("You have as many calendar feeds as an account may have. Delete one first.");
  CalendarFeed spec;
  spec.name = name.value();
  spec.scope = scope;
  spec.show_titles = show_titles;
  std::string secret = new_secret();
  return IssuedFeed{secret, tx.create_feed(caller.user.id, secret_hash(secret), spec, now)};
}

std::vector<CalendarFeed> list_feeds(Tx& tx, const Caller& caller) {
  return tx.list_feeds(caller.user.id);
}

Result<IssuedFeed> rotate_feed(Tx& tx, const Caller& caller, Id feed_id) {
  std::string secret = new_secret();
  // The old hash is replaced here, so the previous address finds nothing from now on.
  if (!tx.rotate_feed(caller.user.id, feed_id, secret_hash(secret)))
    return not_found("Feed not found.");
  // The feed is read back by scanning the caller's list; if it is gone by then, the answer is
  // not_found too.
  for (auto& f : tx.list_feeds(caller.user.id))
    if (f.id == feed_id) return IssuedFeed{secret, std::move(f)};
  return not_found("Feed not found.");
}

Result<Done> delete_feed(Tx& tx, const Caller& caller, Id feed_id) {
  if (!tx.delete_feed(caller.user.id, feed_id)) return not_found("Feed not found.");
  return Done{};
}

std::vector<Task> feed_tasks(Tx& tx, const CalendarFeed& feed, DayNumber today) {
  // Unless the scope is next14, the range runs from days_from_civil(1, 1, 1) to kLastDay, so every
  // dated task is fetched.
  DayNumber first = days_from_civil(1, 1, 1), last = kLastDay;
  if (feed.scope == "next14") {
    first = today;
    // Inclusive at both ends: today through today + 13 is 14 days.
    last = today + 13;
  }
  auto tasks = tx.list_tasks_between(feed.user_id, first, last);
  if (feed.scope == "important")
    std::erase_if(tasks, [](const Task& t) { return !t.is_important; });
  return tasks;
}

}  // namespace quorvia::server

namespace quorvia::server {

bool email_domain_allowed(std::string_view email, const std::vector<std::string>& allowed) {
  auto at = email.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string domain = ascii_lower(email.substr(at + 1));
  return std::find(allowed.begin(), allowed.end(), domain) != allowed.end();
}

Result<SignIn> login_oidc(Tx& tx, const std::string& issuer, const std::string& subject,
                          const std::optional<std::string>& raw_email, bool email_verified,
                          const std::string& name, const std::vector<std::string>& allowed_domains,
                          const std::string& user_agent, TimePoint now) {
  // An identity that is already linked signs in here, before the email checks below, so those
  // checks never lock it out.
  if (auto linked = tx.find_oidc_user(issuer, subject)) {
    auto user = tx.find_user(*linked);
    if (!user) return not_found("Account not found.");
    return start_session(tx, *user, user_agent, now);
  }
  std::string email = raw_email ? trim(*raw_email) : "";
  if (email.empty() || !valid_email(email))
    return conflict("Your provider didn't give an email. Link your account from your profile.");
  if (!email_verified)
    return conflict(
        "Your provider hasn't verified your email. Link your account from your profile.");
  if (!email_domain_allowed(email, allowed_domains))
    return conflict("This email's domain isn't allowed here. Link your account from your profile.");
  std::optional<User> user;
  // A verified email in an allowed domain takes over the existing account with that email. Linking
  // it means the next sign-in takes the path above.
  if (auto existing = tx.find_user_by_email(email)) {
    user = existing->user;
  } else {
    NewUser fresh;
    fresh.email = email;
    fresh.name = trim(name);
    fresh.created_at = now;
    user = tx.create_user(fresh);
    if (!user) return conflict("Couldn't create the account. Try again.");
  }
  if (!tx.link_oidc(user->id, issuer, subject, now))
    return conflict("Couldn't link the account. Try again.");
  return start_session(tx, *user, user_agent, now);
}

Result<Done> link_oidc_identity(Tx& tx, Id user_id, const std::string& issuer,
                                const std::string& subject, TimePoint now) {
  // Linking an identity this account already has succeeds without a change. If it is linked to
  // another account, or if link_oidc fails, the request is refused with the same message.
  if (auto linked = tx.find_oidc_user(issuer, subject)) {
    if (*linked == user_id) return Done{};
    return conflict("That sign-in is linked to another account.");
  }
  if (!tx.link_oidc(user_id, issuer, subject, now))
    return conflict("That sign-in is linked to another account.");
  return Done{};
}

}  // namespace quorvia::server

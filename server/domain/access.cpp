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

Result<std::string> checked_name(const std::string& raw) {
  std::string name = trim(raw);
  if (name.empty()) return invalid("Give it a name.");
  if (utf8_length(name) > kMaxName)
    return invalid("Names are at most " + std::to_string(kMaxName) + " characters.");
  return name;
}
}  // namespace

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
  for (auto known : kTokenScopes)
    if (std::find(scopes.begin(), scopes.end(), known) != scopes.end())
      joined += (joined.empty() ? "" : " ") + std::string(known);
  for (const auto& s : scopes)
    if (std::find(kTokenScopes.begin(), kTokenScopes.end(), s) == kTokenScopes.end())
      return invalid("Unknown scope: " + s + ".");
  if (tx.list_api_tokens(caller.user.id).size() >= kMaxTokens)
    return conflict("You have as many API tokens as an account may have. Revoke one first.");
  std::string token = std::string(kApiTokenPrefix) + new_secret();
  Id id = tx.create_api_token(caller.user.id, token_hash(token), name.value(), joined, now);
  return IssuedToken{token, ApiToken{id, caller.user.id, name.value(), joined, now, std::nullopt}};
}

std::vector<ApiToken> list_api_tokens(Tx& tx, const Caller& caller) {
  return tx.list_api_tokens(caller.user.id);
}

Result<Done> revoke_api_token(Tx& tx, const Caller& caller, Id token_id) {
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
  if (!tx.rotate_feed(caller.user.id, feed_id, secret_hash(secret)))
    return not_found("Feed not found.");
  for (auto& f : tx.list_feeds(caller.user.id))
    if (f.id == feed_id) return IssuedFeed{secret, std::move(f)};
  return not_found("Feed not found.");
}

Result<Done> delete_feed(Tx& tx, const Caller& caller, Id feed_id) {
  if (!tx.delete_feed(caller.user.id, feed_id)) return not_found("Feed not found.");
  return Done{};
}

std::vector<Task> feed_tasks(Tx& tx, const CalendarFeed& feed, DayNumber today) {
  DayNumber first = days_from_civil(1, 1, 1), last = kLastDay;
  if (feed.scope == "next14") {
    first = today;
    last = today + 13;
  }
  auto tasks = tx.list_tasks_between(feed.user_id, first, last);
  if (feed.scope == "important")
    std::erase_if(tasks, [](const Task& t) { return !t.is_important; });
  return tasks;
}

}  // namespace quorvia::server

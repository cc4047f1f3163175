// Which routes a personal API token reaches: each route a token may use names the one scope it
// needs; every other route (vault, sessions, password, profile, tokens, feeds, and any route
// added later) is closed to tokens.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "domain/accounts.hpp"
#include "domain/error.hpp"

namespace quorvia::server {

struct TokenRoute {
  std::string_view method;
  std::string_view pattern;  // as given to Router::add, relative to /api
  std::string_view scope;
};
std::span<const TokenRoute> token_routes();

// The scope a route needs, if a token may use it at all (HEAD counts as GET).
std::optional<std::string_view> token_scope(std::string_view method, std::string_view path);
// For a caller signed in with an API token: the refusal (403) of a route its scopes don't name.
// Sessions are never refused here. path: as sent, "/api/…".
std::optional<Error> token_refusal(const Caller& caller, std::string_view method,
                                   std::string_view path);

}  // namespace quorvia::server

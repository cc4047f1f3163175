/*
 * Maps each request a personal API token may make to the one scope it needs, and serves the routes
 * that list, issue and revoke tokens. token_refusal drops the "/api" prefix and asks token_scope,
 * which walks kTokenRoutes in order, comparing the method and then the path through matches. If no
 * entry matches, the request is refused whatever the token holds. If an entry matches, it is
 * refused only when the token lacks that entry's scope. Callers with no token id pass through
 * untouched.
 */
#include "api/tokens.hpp"

#include "api/context.hpp"
#include "api/json.hpp"
#include "domain/access.hpp"
#include "http/router.hpp"

namespace quorvia::server {

namespace {

// token_scope returns the first entry that matches, and a "{…}" segment matches any text. A
// literal route must therefore come before any pattern here that would also match it.
constexpr TokenRoute kTokenRoutes[] = {
    {"GET", "/tasks/week", "tasks:read"},
    {"GET", "/tasks/inbox", "tasks:read"},
    {"GET", "/tasks/left-behind", "tasks:read"},
    {"GET", "/tasks/{task}/history", "tasks:read"},
    {"GET", "/tasks/{task}/reminder", "tasks:read"},
    {"GET", "/reminders", "tasks:read"},
    {"GET", "/search", "tasks:read"},
    {"GET", "/tasks/{task}/routine", "tasks:read"},
    {"POST", "/tasks", "tasks:write"},
    {"PATCH", "/tasks/{task}", "tasks:write"},
    {"DELETE", "/tasks/{task}", "tasks:write"},
    {"POST", "/tasks/{task}/complete", "tasks:write"},
    {"POST", "/tasks/{task}/uncomplete", "tasks:write"},
    {"POST", "/tasks/{task}/migrate", "tasks:write"},
    {"POST", "/tasks/{task}/migrate/undo", "tasks:write"},
    {"POST", "/tasks/{task}/start", "tasks:write"},
    {"POST", "/tasks/{task}/stop", "tasks:write"},
    {"POST", "/tasks/{task}/rescue", "tasks:write"},
    {"POST", "/tasks/fresh-start", "tasks:write"},
    {"POST", "/tasks/{task}/skip", "tasks:write"},
    {"PUT", "/tasks/{task}/repeat", "tasks:write"},
    {"DELETE", "/tasks/{task}/repeat", "tasks:write"},
    {"POST", "/tasks/{task}/steps", "tasks:write"},
    {"PATCH", "/tasks/{task}/steps/{}", "tasks:write"},
    {"DELETE", "/tasks/{task}/steps/{}", "tasks:write"},
    {"POST", "/tasks/{task}/reminder", "tasks:write"},
    {"DELETE", "/tasks/{task}/reminder", "tasks:write"},
    {"GET", "/categories", "categories"},
    {"POST", "/categories", "categories"},
    {"DELETE", "/categories/{}", "categories"},
    {"GET", "/export", "export"},
    {"GET", "/export.ics", "export"},
};

// A pattern's "{…}" segment stands for any one segment: the router has already matched the
// request to exactly one route, so this only has to tell the table's routes apart.
bool matches(std::string_view pattern, std::string_view path) {
  // The segment counts must agree. For example, "/tasks/7/steps/3" matches
  // "/tasks/{task}/steps/{}" but not "/tasks/{task}/steps".
  auto want = split_path(pattern), got = split_path(path);
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (!(want[i].starts_with('{') || want[i] == got[i])) return false;
  return true;
}

// Scopes are listed by walking kTokenScopes. Only names on that list can appear, and always in
// that list's order. The token's secret is never part of this object.
json token_json(const ApiToken& t) {
  json scopes = json::array();
  for (auto s : kTokenScopes)
    if (has_scope(t.scopes, s)) scopes.push_back(s);
  // last_used_at is JSON null until the token has been used.
  return {{"id", t.id},
          {"name", t.name},
          {"scopes", scopes},
          {"created_at", format_iso8601(t.created_at)},
          {"last_used_at", t.last_used_at ? json(format_iso8601(*t.last_used_at)) : json()}};
}

}  // namespace

// Exposes the table itself as a read-only view.
std::span<const TokenRoute> token_routes() { return kTokenRoutes; }

std::optional<std::string_view> token_scope(std::string_view method, std::string_view path) {
  // A token that may GET a route may also HEAD it.
  if (method == "HEAD") method = "GET";
  for (const auto& r : kTokenRoutes)
    if (r.method == method && matches(r.pattern, path)) return r.scope;
  return std::nullopt;
}

// Example: "/api/tasks/week" becomes "/tasks/week", which needs "tasks:read". A token holding only
// "export" gets the second refusal. A token holding "tasks:read" gets nullopt.
std::optional<Error> token_refusal(const Caller& caller, std::string_view method,
                                   std::string_view path) {
  if (!caller.token_id) return std::nullopt;
  // Removing four characters keeps the leading slash, which is what the table's patterns begin
  // with.
  if (path.starts_with("/api/") || path == "/api") path.remove_prefix(4);
  auto scope = token_scope(method, path);
  // Any route missing from the table, such as the token routes further down, is closed to every
  // token.
  if (!scope)
    return Error{ErrorKind::forbidden,
                 "API tokens can't be used here: sign in to the app for this."};
  if (!has_scope(caller.token_scopes, *scope))
    return Error{ErrorKind::forbidden,
                 "This API token doesn't have the " + std::string(*scope) + " scope."};
  return std::nullopt;
}

void add_token_routes(Router& r, Api& api) {
  // The list holds the caller's tokens as rendered by token_json, so it carries no token secrets.
  r.add("GET", "/tokens", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          json out = json::array();
          for (const auto& t : list_api_tokens(tx, caller)) out.push_back(token_json(t));
          return json_response(200, out);
        }));
  r.add("POST", "/tokens",
        writes(
            api,
            [&api](Request& req, Tx& tx, const Caller& caller) {
              auto body = json_body(req);
              if (!body) return error_response(body.error());
              const json& b = body.value();
              // "name" must be present and a string. Whether an empty name is acceptable is left
              // to create_api_token.
              if (!b.contains("name") || !b["name"].is_string())
                return error_response(invalid("Give the token a name."));
              std::vector<std::string> scopes;
              // "scopes" is required, even when the list is empty. Each entry must be text.
              // Whether the names are known is left to create_api_token.
              if (!b.contains("scopes") || !b["scopes"].is_array())
                return error_response(invalid("scopes must be a list."));
              for (const auto& s : b["scopes"]) {
                if (!s.is_string()) return error_response(invalid("scopes must be text."));
                scopes.push_back(s.get<std::string>());
              }
              // The creation time comes from api.now(), the same clock the other handlers use.
              auto made =
                  create_api_token(tx, caller, b["name"].get<std::string>(), scopes, api.now());
              return respond(
                  made,
                  [](const IssuedToken& t) {
                    json out = token_json(t.record);
                    // The plain token appears only in this 201 answer. The listing route never
                    // returns it again.
                    out["token"] = t.token;
                    return out;
                  },
                  201);
            },
            // The answer carries the token, which must not be kept for replay.
            Api::Replay::no));
  // The token to revoke is the path's single "{}" segment.
  r.add("DELETE", "/tokens/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(revoke_api_token(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

/*
 * Handles GET /search. parse_search_query turns the query string into a trimmed search text and a
 * result limit. search_tasks then finds the caller's matching tasks, and hits_json writes them out
 * as JSON text, each task together with the character ranges where it matched.
 */
#include "domain/search.hpp"

#include "api/context.hpp"
#include "api/json.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace quorvia::server {
namespace {

struct SearchQuery {
  std::string q;
  int limit = kSearchDefaultLimit;
};

Result<SearchQuery> parse_search_query(const std::string& raw) {
  auto query = parse_query_strict(raw);
  if (!query) return invalid("The query string isn't valid.");
  SearchQuery out;
  // Trimmed before the length check, so a q made only of spaces counts as empty.
  if (auto q = query_value(*query, "q")) out.q = trim(*q);
  const size_t length = utf8_length(out.q);
  if (length == 0) return invalid("q must be the text to search for.");
  if (length > kSearchMaxQuery) return invalid("q must be at most 200 characters.");
  if (auto l = query_value(*query, "limit"); l) {
    // At most two characters, all digits, so std::stoi can neither throw nor overflow. For example
    // "7" gives 7, while "+5", "-1" and "100" all become 0 and are refused.
    const bool digits =
        !l->empty() && l->size() <= 2 && l->find_first_not_of("0123456789") == std::string::npos;
    const int limit = digits ? std::stoi(*l) : 0;
    if (limit < 1 || limit > kSearchMaxLimit)
      return invalid("limit must be a whole number from 1 to 50.");
    out.limit = limit;
  }
  return out;
}

// {"hits": [{"task": Task, "matches": [{"field", "step_id"?, "start", "end"}]}]}
std::string hits_json(const std::vector<SearchHit>& hits) {
  // Built as text so that each task's JSON from to_json is spliced in as it is, without being
  // parsed again.
  std::string out = "{\"hits\":[";
  for (size_t i = 0; i < hits.size(); ++i) {
    if (i) out += ',';
    out += "{\"task\":";
    out += to_json(hits[i].task).text;
    out += ",\"matches\":[";
    const auto& matches = hits[i].matches;
    for (size_t m = 0; m < matches.size(); ++m) {
      const auto& match = matches[m];
      if (m) out += ',';
      out += "{\"field\":\"";
      out += match.field;
      out += '"';
      if (match.step_id) out += ",\"step_id\":" + std::to_string(*match.step_id);
      out += ",\"start\":" + std::to_string(match.range.start) +
             ",\"end\":" + std::to_string(match.range.end) + '}';
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace

void add_search_routes(Router& r, Api& api) {
  r.add("GET", "/search", reads(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto query = parse_search_query(req.query);
          if (!query) return error_response(query.error());
          // The current UTC day is passed to search_tasks together with the query text and limit.
          auto hits = search_tasks(tx, caller, query->q, query->limit, utc_day(api.now()));
          return json_response(200, JsonText{hits_json(hits)});
        }));
}

}  // namespace quorvia::server

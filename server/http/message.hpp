// Transport-neutral request and response, so that api/ never sees Boost.Beast.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvia::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST", …
  std::string path;    // as sent, without the query
  std::string query;   // without '?'
  Headers headers;
  std::string body;
  std::string client_address;
  std::vector<int64_t> params;  // path parameters, filled by the router

  // First header of that name (case-insensitive), or "".
  std::string_view header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;
  // Bodies are omitted (not their length) when answering HEAD.
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace quorvia::server

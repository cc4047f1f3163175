// Outbound HTTP(S) calls to the services we depend on (Google's key set, an AI provider).
// Certificates are verified against the system roots; every call has a time limit.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvia::server {

struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{10000};
  size_t max_answer_bytes = 1 << 20;  // a larger answer is a failure, not a memory hog
};

struct OutboundAnswer {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  // First header of that name (lower-case), or "".
  std::string_view header(std::string_view name) const;
};

// The answer (whatever its status), or why there is none.
using OutboundResult = std::variant<OutboundAnswer, std::string>;
OutboundResult send_request(const OutboundRequest& request);

}  // namespace quorvia::server

// One-line JSON events on stderr, beside the request log. Never put tokens, keys or passwords in.
#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>

namespace quorvia::server {

inline void log_event(const nlohmann::json& fields) {
  std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace quorvia::server

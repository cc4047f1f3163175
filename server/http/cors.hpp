#pragma once
#include <string>
#include <vector>

#include "http/message.hpp"

namespace quorvia::server {

// Cross-origin access for an allow-list of origins ("*" allows any).
class Cors {
 public:
  explicit Cors(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}
  void add(std::string origin) { allowed_.push_back(std::move(origin)); }
  bool allows(std::string_view origin) const;
  // Adds the allow headers to an answer for a request from an allowed origin.
  void decorate(const Request& req, Response& res) const;
  bool is_preflight(const Request& req) const;
  Response preflight(const Request& req) const;

 private:
  std::vector<std::string> allowed_;
};

}  // namespace quorvia::server

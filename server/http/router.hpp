#pragma once
#include <functional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace quorvia::server {

using Handler = std::function<Response(Request&)>;

// Paths are patterns of '/'-separated segments; "{}" matches a positive integer id and is
// handed to the handler in Request::params.
class Router {
 public:
  void add(std::string method, std::string_view pattern, Handler handler);

  enum class Outcome { found, no_path, no_method };
  struct Match {
    Outcome outcome;
    const Handler* handler = nullptr;
    std::vector<int64_t> params;
  };
  Match match(std::string_view method, std::string_view path) const;

  struct Entry {
    std::string method;
    std::string pattern;  // "/tasks/{}/steps"
  };
  // Every route, in the order added (for the API description and its check).
  std::vector<Entry> routes() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

std::vector<std::string_view> split_path(std::string_view path);

}  // namespace quorvia::server

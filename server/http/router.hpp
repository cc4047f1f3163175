#pragma once
#include <functional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace quorvia::server {

using Handler = std::function<Response(Request&)>;

// Paths are patterns of '/'-separated segments; "{}" matches a positive integer id and is
// handed to the handler in Request::params. "{task}" matches a task's id the same way, or its
// uid (Match::task_uid), which only a transaction can turn into the caller's task id.
class Router {
 public:
  // Handlers run on a worker pool, since most wait for the database or hash a password. One that
  // never blocks may run on the network thread instead, which keeps it answering while every
  // worker is busy (the health check). One that may take seconds (an outside service, a whole
  // board's export) runs on a small pool of its own, so it never holds the request workers. The
  // readiness probe waits up to a second for the database, yet must answer while both pools are
  // full (that is what a load balancer asks it): it has a thread of its own.
  enum class Runs { on_worker, on_network_thread, on_slow_pool, on_probe_thread };
  void add(std::string method, std::string_view pattern, Handler handler,
           Runs runs = Runs::on_worker);

  enum class Outcome { found, no_path, no_method };
  struct Match {
    Outcome outcome;
    const Handler* handler = nullptr;
    std::vector<int64_t> params;
    std::string task_uid;  // a "{task}" given as a uid (canonical); 0 in params at task_uid_at
    size_t task_uid_at = 0;
    Runs runs = Runs::on_worker;
    std::string allow;  // for no_method: the methods the path has, as an Allow field value
  };
  // HEAD is answered by the GET route of the path (the transport leaves out the body).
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
    Runs runs;
  };
  std::vector<Route> routes_;
};

std::vector<std::string_view> split_path(std::string_view path);

}  // namespace quorvia::server

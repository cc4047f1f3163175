// HTTP/1.1 keep-alive server on Boost.Beast. A few network threads read and write; handlers run
// on a worker pool, so a slow database call or password check never stalls the network side.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/client_address.hpp"
#include "http/cors.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"

namespace quorvia::server {

struct LargeBodyRoute {
  std::string path;
  size_t limit;
};

struct HttpOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8787;  // 0: the system picks one
  int threads = 2;       // worker threads for handlers
  int slow_threads = 4;  // for handlers that take long (Router::Runs::on_slow_pool)
  size_t body_limit = 64 * 1024;
  bool log_requests = true;
  size_t max_connections = 1024;  // further clients wait in the listen queue
  std::vector<IpRange> trusted_proxies{};
  int network_threads = 2;
  // The few routes that take a whole collection in one request, each with its own limit: a
  // re-key of the vault sends every item at once, an import a whole exported account. Their
  // bodies are read only for a caller admit_large_body lets in, and only a few at once.
  std::vector<LargeBodyRoute> large_bodies = {
      {"/api/vault/rekey", 16 * 1024 * 1024},
      {"/api/import", 64 * 1024 * 1024},
  };
  int large_bodies_at_once = 2;
  // Answers the refusal for a request whose headers announce a large body (a missing or stale
  // sign-in), or nothing to read the body. Runs on the worker pool; unset lets every one in.
  std::function<std::optional<Response>(const Request&)> admit_large_body{};
  // Origins the service is reached at besides loopback and its listen address
  // ("https://board.example.org"); a request for any other host name is answered 421.
  std::vector<std::string> public_origins{};
};

// Raises the soft limit on open files to the hard limit; answers the limit now in force.
size_t raise_open_file_limit();
// Connections to allow under an open-file limit, keeping `reserved` files for everything else
// (database files, logs).
size_t default_max_connections(size_t open_file_limit, size_t reserved);

class HttpServer {
 public:
  // Binds at once (throws on failure); requests are answered once run() is called.
  HttpServer(HttpOptions options, const Router& api, Cors cors,
             std::optional<StaticFiles> web_root);
  ~HttpServer();
  uint16_t port() const;
  // The allow-list can grow until run() (for example by the server's own origin once its port is
  // known).
  Cors& cors();
  // Answers GET and HEAD requests under a path prefix (such as "/downloads/") on the worker pool,
  // ahead of the web root. Set before run().
  void mount(std::string prefix, std::function<Response(const Request&)> handler);
  // When the last request arrived (the start, before any): an idle service may stop itself.
  std::chrono::steady_clock::time_point last_request() const;
  // Serves until stop() (from any thread) or, when handle_signals, SIGINT/SIGTERM.
  void run(bool handle_signals);
  // Whether so many requests wait for a worker that new ones would wait long (readiness).
  bool saturated() const;
  // Stops accepting, lets requests under way finish (up to a few seconds), then returns from run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvia::server

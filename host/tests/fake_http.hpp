// A tiny HTTP server and client on 127.0.0.1 for the sign-in tests: the fake Google token
// endpoint, and the fake browser that follows the redirect.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvia::fakes {

class FakeHttpServer {
 public:
  struct Seen {
    std::string method, target, content_type, body;
  };
  // status and body of the answer (JSON content type).
  using Handler = std::function<std::pair<int, std::string>(const Seen&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  uint16_t port() const;
  std::string url(const std::string& path) const;
  std::vector<Seen> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HttpResult {
  bool ok = false;  // false: no answer (connection refused, reset)
  int status = 0;
  std::string content_type, body, error;
};

// One GET with the given raw target and Host header.
HttpResult http_get(uint16_t port, const std::string& target, const std::string& host);

// A port nothing listens on (bound, then released).
uint16_t closed_port();

}  // namespace quorvia::fakes

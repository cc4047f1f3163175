// A stand-in on 127.0.0.1 for the outside services we call (Google's key set, an AI provider):
// each request goes to the test's handler, one connection per request.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/message.hpp"

namespace quorvia::server::testing {

struct FakeAnswer {
  int status = 200;
  std::string body;
  Headers headers;
  std::chrono::milliseconds delay{0};  // waits before answering (cut short when the fake stops)
};

struct FakeRequest {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
  std::string header(std::string_view name) const;
};

class FakeHttp {
 public:
  using Handler = std::function<FakeAnswer(const FakeRequest&)>;
  explicit FakeHttp(Handler handler);
  ~FakeHttp();

  std::string url(const std::string& path = "/") const;
  int requests() const { return count_.load(); }
  std::vector<FakeRequest> seen() const;
  void set_handler(Handler handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> count_{0};
};

}  // namespace quorvia::server::testing

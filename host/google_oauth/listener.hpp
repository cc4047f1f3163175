// The loopback listener of one sign-in run: HTTP/1.1 on 127.0.0.1, a port the system chooses.
// It accepts on its own background thread and hands complete requests over through a queue.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace quorvia::google_oauth {

class LoopbackListener {
 public:
  struct Request {
    std::string target;  // exactly as received: path and query
    struct Connection;
    std::shared_ptr<Connection> connection;
  };
  struct TimedOut {};
  struct Failed {
    std::string text;
  };

  // Binds and starts accepting; throws std::system_error with the system's text on failure.
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }

  // The first request whose Host is 127.0.0.1:<port>. Requests naming another host (a DNS
  // rebinding attempt from a web page) are refused with 421 and do not count.
  std::variant<Request, TimedOut, Failed> wait(std::chrono::milliseconds limit);

  // Writes one answer and closes that connection; a failed write is ignored.
  void respond(Request& request, int status, std::string_view content_type, std::string_view body);

  // Stops accepting and drops every connection still open. Idempotent.
  void close();

  struct State;  // defined in listener.cpp

 private:
  std::unique_ptr<State> state_;
  uint16_t port_ = 0;
};

}  // namespace quorvia::google_oauth

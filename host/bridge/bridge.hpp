// The host bridge: the script placed into every page before its own scripts, and the dispatcher
// behind its invoke(command, args). GTK-free; the window layer carries messages both ways.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "host/google_oauth/google_oauth.hpp"
#include "host/runtime/blocking_pool.hpp"

namespace quorvia::bridge {

inline constexpr std::string_view kLoginCommand = "google_oauth_login";
// Name of the web view's script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "quorvia";

// Defines window.__QUORVIA__ = { invoke(command, args) → Promise }. A rejection carries a plain
// text, as the pages expect.
std::string_view script();

struct Result {
  bool ok = false;
  std::string value;  // the command's result, or the rejection text
};
using Reply = std::function<void(Result)>;
using LoginRunner = std::function<google_oauth::Outcome(const google_oauth::LoginRequest&)>;

class Dispatcher {
 public:
  // The login runner does the blocking work on a pool thread.
  Dispatcher(runtime::BlockingPool& pool, LoginRunner login);

  // message: the JSON text the bridge posts, {"command": …, "args": {…}}. The reply is called
  // exactly once: at once for a rejected call, else later from a pool thread.
  void invoke(std::string_view message, Reply reply);

 private:
  runtime::BlockingPool& pool_;
  LoginRunner login_;
};

}  // namespace quorvia::bridge

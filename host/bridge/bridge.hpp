// The host bridge: the script placed into every page before its own scripts, and the dispatcher
// behind its invoke(command, args). GTK-free; the window layer carries messages both ways.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/google_oauth/google_oauth.hpp"
#include "host/runtime/blocking_pool.hpp"

namespace quorvia::bridge {

inline constexpr std::string_view kLoginCommand = "google_oauth_login";
// Name of the web view's script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "quorvia";

// Values the host hands the pages at run time (name → text), read-only under
// window.__QUORVIA__.settings. The product hands none; a test build points the pages at a
// service and a Google client of the test's making.
using PageSettings = std::map<std::string, std::string>;

// Defines window.__QUORVIA__ = { invoke(command, args) → Promise, settings }. A rejection carries
// a plain text, as the pages expect.
std::string script(const PageSettings& settings = {});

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

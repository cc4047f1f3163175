// The host bridge: the script placed into every page before its own scripts, and the dispatcher
// behind its invoke(command, args). GTK-free; the window layer carries messages both ways.
#pragma once
#include <functional>
#include <map>
#include <optional>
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

// WebView2's message channel has no replies: the bridge script posts {"id": n, "call": message}
// and settles its promise when the host posts back {"id": n, "ok": …, "value": …}.
struct PostedCall {
  long long id = 0;
  std::string message;  // what the dispatcher takes
};
// The call in a posted text, or nothing when the text is not one (no answer can be addressed).
std::optional<PostedCall> posted_call(std::string_view posted);
// The JSON answer to call `id`; text that is not UTF-8 arrives with U+FFFD in its place.
std::string reply_message(long long id, bool ok, std::string_view value);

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

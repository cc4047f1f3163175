// One window per person. The open window listens on a unix socket in the person's runtime
// folder; a later start of the app hands its request there and exits. A plain socket rather
// than GApplication's D-Bus uniqueness: it needs no session bus (minimal desktops, the test
// display), and the window's own event loop stays as it is.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvia::window {

// Where the open window listens: <runtime folder>/<application id>.instance.
std::string instance_socket_path(std::string_view application_id);

// A request is one line: empty (bring the window forward) or a path of the app's own pages
// ("/app?add=1"). Anything else is refused.
std::optional<std::string> parse_instance_request(std::string_view line);

// Hands a request to the open window: true once it took it, false when no window listens (or it
// did not answer within a few seconds: this start then opens a window of its own).
bool hand_over(const std::string& socket_path, const std::string& request);

}  // namespace quorvia::window

// Where a push message may go: a push service on the public internet, never an address inside
// our own network (a subscription is a URL any signed-in person chooses).
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace quorvia::server::push {

struct PushTarget {
  std::string host;  // as the URL names it; an IPv6 literal without brackets
  long port = 443;
  // The test fake on 127.0.0.1 or [::1] that --push-allow-loopback admits: sent to as is.
  bool loopback = false;
};

// The endpoint's host and port when its form is acceptable: https on port 443 to a name (no IP
// literal, no user or password), or, when allow_loopback, http(s) to exactly 127.0.0.1 or [::1].
// Else nullopt, with the reason in why.
std::optional<PushTarget> parse_push_endpoint(const std::string& endpoint, bool allow_loopback,
                                              std::string* why = nullptr);

// Whether ip (dotted IPv4 or IPv6 text) is an address on the public internet: not loopback,
// private, shared, link-local, unique-local, multicast, reserved or unspecified.
bool public_address(const std::string& ip);

// Resolves host and answers its first address when every address it has is public; nullopt
// with why when it has none or any is not public (a name that points one way and then another).
std::optional<std::string> resolve_public_address(const std::string& host, std::string* why);

using PublicResolver =
    std::function<std::optional<std::string>(const std::string& host, std::string* why)>;

// The entry ("host:port:address") that makes curl connect to the very address this one lookup
// checked: a second lookup by curl could answer otherwise (DNS rebinding). nullopt when the name
// may not be sent to.
std::optional<std::string> pinned_address(const PushTarget& target,
                                          const PublicResolver& resolve = resolve_public_address);

}  // namespace quorvia::server::push

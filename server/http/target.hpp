// The request line's target and the Host field, read as RFC 9112 says, and the rule for which
// host names this service answers to. Pure functions, so the fuzz targets reach them directly.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvia::server {

struct RequestTarget {
  std::string_view authority;  // only for the absolute form ("http://host:port/path")
  std::string_view path;       // "/api/health"; "*" for the asterisk form
  std::string_view query;      // after '?', without it
  bool absolute = false;
};

// Origin form ("/p?q"), absolute form ("http://host/p?q", the scheme http or https in any
// case; an empty path is "/"), or the asterisk form. Nullopt for anything else.
std::optional<RequestTarget> split_target(std::string_view target);

struct HostPort {
  std::string host;  // lower-cased; an IPv6 literal keeps its brackets
  std::string port;  // digits, or empty
};

// A Host field value or an authority: uri-host [":" port], RFC 3986's grammar (no user info).
// Nullopt when it is not one.
std::optional<HostPort> parse_host(std::string_view value);

// The host names the service answers to: loopback names and addresses, the listen address,
// and the host of each public origin. A name outside them reaches us only through a DNS name
// pointed at our address by someone else (DNS rebinding): such a request is answered 421.
class HostAllowList {
 public:
  // listen_address: what the service binds ("127.0.0.1", "0.0.0.0", "::"). An unspecified
  // address means every address of the machine, so then every IP literal is ours.
  explicit HostAllowList(std::string_view listen_address = "127.0.0.1");
  // "https://board.example.org" (a path, if any, is ignored). Answers false for a value that is
  // not an http(s) origin.
  bool add_origin(std::string_view origin);
  bool allows(const HostPort& host) const;

 private:
  std::vector<std::string> names_;
  bool any_ip_literal_ = false;
};

}  // namespace quorvia::server

/*
 * Parses HTTP request targets and Host values, and decides which hosts the service answers for.
 * split_target cuts a target into authority, path and query as views into the caller's string, so
 * the result must not outlive that string. parse_host checks an authority against RFC 3986's host
 * grammar, lower-cases the host and keeps IPv6 brackets. HostAllowList starts from the loopback
 * names and the listen address, grows through add_origin, which reuses split_target and
 * parse_host, and allows then matches a parsed HostPort against that list and the loopback
 * patterns.
 */
#include "http/target.hpp"

#include <algorithm>
#include <cctype>

namespace quorvia::server {
namespace {

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char lower_case, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == lower_case;
         });
}

// RFC 3986's unreserved and sub-delims sets; ':', '/', '@' and brackets are left out, so a
// reg-name holding any of them fails.
bool is_unreserved_or_sub_delim(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// reg-name or IPv4address: unreserved / pct-encoded / sub-delims.
bool valid_reg_name(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // A '%' needs two hex digits inside s: in "a%4", i=1 and i+2=3 equals the size, so it fails;
      // "%41" passes and i moves past both digits.
      if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
      i += 2;
    } else if (!is_unreserved_or_sub_delim(s[i])) {
      return false;
    }
  }
  return true;
}

// IP-literal without its brackets: hex digits, ':' and '.' (IPv6, with an IPv4 tail), or a
// "v1.x" future form.
bool valid_ip_literal(std::string_view s) {
  if (s.empty()) return false;
  // The IPvFuture form: "v1.x" passes, "v.x" fails because the dot sits at index 1, and "v1."
  // fails because nothing follows the dot.
  if (s[0] == 'v' || s[0] == 'V') {
    auto dot = s.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == s.size()) return false;
    if (!std::all_of(s.begin() + 1, s.begin() + static_cast<long>(dot), is_hex)) return false;
    return std::all_of(s.begin() + static_cast<long>(dot) + 1, s.end(),
                       [](char c) { return is_unreserved_or_sub_delim(c) || c == ':'; });
  }
  // Any other literal is checked only for its character set and at least one ':'; its groups are
  // not counted.
  return s.find(':') != std::string_view::npos &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_ip_literal(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  // Four dotted decimal parts.
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

}  // namespace

std::optional<RequestTarget> split_target(std::string_view target) {
  RequestTarget out;
  // The asterisk form must be the whole target; path then holds "*".
  if (target == "*") {
    out.path = target;
    return out;
  }
  // The scheme match ignores case, and find("://") skips whichever scheme matched.
  if (istarts_with(target, "http://") || istarts_with(target, "https://")) {
    target.remove_prefix(target.find("://") + 3);
    size_t end = target.find_first_of("/?");
    out.authority = target.substr(0, end);
    out.absolute = true;
    if (out.authority.empty()) return std::nullopt;
    target = end == std::string_view::npos ? std::string_view{} : target.substr(end);
    if (target.empty() || target.front() == '?') {
      out.path = "/";
      if (!target.empty()) out.query = target.substr(1);
      return out;
    }
  }
  // Origin form, and the rest of an absolute target, must start with '/'; an empty target or "x/y"
  // gives nullopt.
  if (target.empty() || target.front() != '/') return std::nullopt;
  auto q = target.find('?');
  out.path = target.substr(0, q);
  // A trailing '?' leaves an empty query, which reads the same as having none.
  if (q != std::string_view::npos) out.query = target.substr(q + 1);
  return out;
}

std::optional<HostPort> parse_host(std::string_view value) {
  HostPort out;
  std::string_view host = value, port;
  // The literal is checked without its brackets but host keeps them: "[::1]:8080" gives host
  // "[::1]" and port "8080".
  if (!value.empty() && value.front() == '[') {
    auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!valid_ip_literal(value.substr(1, close - 1))) return std::nullopt;
    host = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      // Only ':' may follow ']', so "[::1]x" is refused.
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // The first ':' splits name from port, so in "a:b:c" the port "b:c" is refused by the digit
    // check below.
    auto colon = value.find(':');
    if (colon != std::string_view::npos) {
      host = value.substr(0, colon);
      port = value.substr(colon + 1);
    }
    // An empty name is well-formed (RFC 9110 7.2); it just names no host we answer for.
    if (!valid_reg_name(host)) return std::nullopt;
  }
  // The port is up to five decimal digits and may be empty, so "host:" passes.
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Only the host is lower-cased, which is what lets allows compare names exactly.
  out.host = lower(host);
  out.port = std::string(port);
  return out;
}

HostAllowList::HostAllowList(std::string_view listen_address) {
  // The loopback names are allowed whatever the listen address is.
  names_ = {"localhost", "127.0.0.1", "[::1]"};
  std::string listen = lower(listen_address);
  // An unspecified address turns on the any-literal match instead of adding a name; a bare IPv6
  // address is stored bracketed, "fe80::1" as "[fe80::1]", to match parse_host's output.
  if (listen == "0.0.0.0" || listen == "::" || listen == "[::]")
    any_ip_literal_ = true;
  else if (!listen.empty())
    names_.push_back(listen.find(':') != std::string::npos && listen.front() != '['
                         ? "[" + listen + "]"
                         : listen);
}

// Only the origin's lower-cased host is kept, so its port and path play no part in allows.
bool HostAllowList::add_origin(std::string_view origin) {
  if (!istarts_with(origin, "http://") && !istarts_with(origin, "https://")) return false;
  auto target = split_target(origin);
  if (!target) return false;
  auto host = parse_host(target->authority);
  if (!host) return false;
  names_.push_back(host->host);
  return true;
}

bool HostAllowList::allows(const HostPort& host) const {
  const std::string& h = host.host;
  // Exact match on the host; the port is never consulted.
  if (std::find(names_.begin(), names_.end(), h) != names_.end()) return true;
  // All of 127.0.0.0/8 is loopback; "x.localhost" names loopback too (RFC 6761).
  if (h.rfind("127.", 0) == 0 && is_ip_literal(h)) return true;
  // Longer than 10, so ".localhost" alone does not match but "a.localhost" (11 characters) does.
  if (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0) return true;
  // With an unspecified listen address, any dotted or bracketed literal is allowed, but no other
  // names.
  return any_ip_literal_ && is_ip_literal(h);
}

}  // namespace quorvia::server

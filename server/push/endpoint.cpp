/*
 * Decides whether a push subscription URL may be sent to, and at which address.
 * parse_push_endpoint checks only the URL's form with curl's parser (https on 443 to a dotted
 * name, no IP literal, no credentials, with a loopback exception for tests) and does no lookup. At
 * send time resolve_public_address looks the name up and requires every address to pass
 * public_address. pinned_address then turns that first address into a curl resolve entry, so the
 * connection goes to the address that was checked.
 */
#include "push/endpoint.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "common/text.hpp"

namespace quorvia::server::push {
namespace {

// why may be null when the caller wants no reason.
void say(std::string* why, const char* text) {
  if (why) *why = text;
}

// nullopt when the URL lacks that part; curl's string is copied and freed at once.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// inet_aton also reads the old forms "2130706433", "0x7f000001" and "127.1", which resolvers
// and browsers still treat as addresses.
bool ipv4_literal(const std::string& host) {
  in_addr a{};
  return inet_aton(host.c_str(), &a) != 0;
}

bool public_v4(const uint8_t* b) {
  uint32_t a = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  struct Range {
    uint32_t base;
    int bits;
  };
  static constexpr Range kNotPublic[] = {
      {0x00000000, 8},   // "this network", unspecified
      {0x0a000000, 8},   // private
      {0x64400000, 10},  // shared (carrier-grade NAT)
      {0x7f000000, 8},   // loopback
      {0xa9fe0000, 16},  // link-local (cloud metadata lives here)
      {0xac100000, 12},  // private
      {0xc0000000, 24},  // protocol assignments
      {0xc0a80000, 16},  // private
      {0xc6120000, 15},  // benchmarking
      {0xe0000000, 4},   // multicast
      {0xf0000000, 4},   // reserved and broadcast
  };
  for (const auto& r : kNotPublic)
    if ((a >> (32 - r.bits)) == (r.base >> (32 - r.bits))) return false;
  return true;
}

bool public_v6(const uint8_t* b) {
  static constexpr uint8_t kZero[16] = {};
  // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped).
  if (std::memcmp(b, kZero, 10) == 0) {
    if (b[10] == 0xff && b[11] == 0xff) return public_v4(b + 12);
    // Ten zero bytes followed by two more zeros covers the unspecified and loopback addresses;
    // other values in bytes 10 and 11 fall through to the tests below.
    if (b[10] == 0 && b[11] == 0) return false;
  }
  if (b[0] == 0xff) return false;                           // multicast
  if ((b[0] & 0xfe) == 0xfc) return false;                  // unique-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // site-local (deprecated)
  static constexpr uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b};
  // Bytes 12 to 15 after this prefix carry an IPv4 address, judged as IPv4.
  if (std::memcmp(b, kNat64, 12) == 0) return public_v4(b + 12);
  // For 2002::/16, bytes 2 to 5 are the IPv4 address.
  if (b[0] == 0x20 && b[1] == 0x02) return public_v4(b + 2);  // 6to4 carries an IPv4 address
  return true;
}

}  // namespace

std::optional<PushTarget> parse_push_endpoint(const std::string& endpoint, bool allow_loopback,
                                              std::string* why) {
  // Anything longer than 2048 characters is refused before it is parsed.
  if (endpoint.size() > 2048) return say(why, "is too long"), std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK)
    return say(why, "is not a URL"), std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return say(why, "is not a URL"), std::nullopt;
  // Any user part at all is refused, even an empty password.
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD))
    return say(why, "must not carry a user name or password"), std::nullopt;
  auto port_text = part(url.get(), CURLUPART_PORT);
  PushTarget target;
  target.host = *host;
  if (!port_text) {
    // Without a port, http counts as 80 and every other scheme as 443; a scheme other than https
    // is refused further down in any case.
    target.port = *scheme == "http" ? 80 : 443;
  } else {
    target.port = std::strtol(port_text->c_str(), nullptr, 10);
  }
  // Written exactly so: the URL parser also reads "0x7f000001" or "127.1" as 127.0.0.1.
  bool literal = endpoint.compare(scheme->size() + 3, host->size(), *host) == 0;
  if (allow_loopback && literal && (*scheme == "http" || *scheme == "https") &&
      (*host == "127.0.0.1" || *host == "[::1]")) {
    // PushTarget keeps IPv6 literals without brackets.
    if (*host == "[::1]") target.host = "::1";
    target.loopback = true;
    // Loopback targets skip the https, port and name rules below.
    return target;
  }
  if (*scheme != "https") return say(why, "must be an https:// address"), std::nullopt;
  if (target.port != 443) return say(why, "must use the standard https port"), std::nullopt;
  in6_addr a6{};
  std::string bare = host->front() == '[' ? host->substr(1, host->size() - 2) : *host;
  // An IP literal in any form (IPv4 in the old forms too, or bracketed IPv6) is refused, so no
  // address escapes the check done at lookup.
  if (ipv4_literal(bare) || inet_pton(AF_INET6, bare.c_str(), &a6) == 1)
    return say(why, "must name a push service, not an IP address"), std::nullopt;
  // Names that mean this machine by definition (RFC 6761), and names without a dot, which only a
  // local search list completes, never name a push service. Other names are looked up at each
  // send, never while a request waits.
  std::string name = ascii_lower(bare);
  // The trailing dot is dropped so that "localhost." is caught like "localhost".
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost"))
    return say(why, "must name a push service, not this machine"), std::nullopt;
  // A single label such as "pushsvc" is refused.
  if (name.find('.') == std::string::npos)
    return say(why, "must name a push service by its full name"), std::nullopt;
  // Only the form has been checked; public_address is applied when the name is resolved.
  return target;
}

// The text is tried as IPv4 and then as IPv6; anything else, such as a name, counts as not public.
bool public_address(const std::string& ip) {
  std::array<uint8_t, 16> b{};
  if (inet_pton(AF_INET, ip.c_str(), b.data()) == 1) return public_v4(b.data());
  if (inet_pton(AF_INET6, ip.c_str(), b.data()) == 1) return public_v6(b.data());
  return false;
}

std::optional<std::string> resolve_public_address(const std::string& host, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return say(why, "cannot be resolved"), std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  std::optional<std::string> first;
  // Every address is checked, not just the first, so a name with one public and one private
  // address is refused as a whole.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    const void* raw =
        ai->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    // Entries that cannot be turned back into text are skipped and decide nothing.
    if (!inet_ntop(ai->ai_family, raw, text, sizeof text)) continue;
    if (!public_address(text)) return say(why, "points into a private network"), std::nullopt;
    if (!first) first = text;
  }
  if (!first) say(why, "cannot be resolved");
  return first;
}

std::optional<std::string> pinned_address(const PushTarget& target, const PublicResolver& resolve) {
  // No reason is asked for: a refused name simply gives nullopt.
  auto address = resolve(target.host, nullptr);
  if (!address) return std::nullopt;
  // IPv6 is bracketed for curl: push.example.org on 443 at 2001:db8::1 gives
  // "push.example.org:443:[2001:db8::1]".
  std::string bracketed = address->find(':') == std::string::npos ? *address : "[" + *address + "]";
  return target.host + ":" + std::to_string(target.port) + ":" + bracketed;
}

}  // namespace quorvia::server::push

// Which address a request comes from: the socket peer, or what a trusted proxy says it saw.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvia::server {

// An IPv4 address is kept in its IPv4-mapped IPv6 form, so one range type serves both families
// and a peer seen as ::ffff:10.0.0.1 on a dual-stack socket matches 10.0.0.0/8.
using IpBytes = std::array<uint8_t, 16>;

// "10.0.0.1", "::1", "[::1]", "10.0.0.1:443", "[2001:db8::1]:443" (ports dropped); nullopt when
// the text is not an address.
std::optional<IpBytes> parse_ip(std::string_view text);
// IPv4 in dotted form (also when it came mapped), IPv6 in its shortest form.
std::string format_ip(const IpBytes& ip);

struct IpRange {
  IpBytes base{};
  int prefix = 128;  // in IPv6 bits; an IPv4 /n is stored as /(96 + n)
  bool contains(const IpBytes& ip) const;
};

// "10.0.0.0/8", "2001:db8::/32"; a bare address is a range of one.
std::optional<IpRange> parse_ip_range(std::string_view text);

// The client's address. A request's X-Forwarded-For is believed only when the socket peer is a
// trusted proxy, and then only as far back as proxies are trusted: the list is read from the
// right, skipping trusted hops, and the first hop that is not trusted is the client (anything left
// of it could be made up by that client). `forwarded_for` holds the header's values in order.
std::string client_address(std::string_view peer, const std::vector<std::string>& forwarded_for,
                           const std::vector<IpRange>& trusted);

}  // namespace quorvia::server

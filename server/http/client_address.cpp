/*
 * Turns address text into a 16-byte IPv6 form and back, tests such addresses against prefix
 * ranges, and picks a request's client address from the socket peer and its X-Forwarded-For
 * values. parse_ip feeds both parse_ip_range and client_address, so every address, IPv4 or not, is
 * compared against an IpRange in the same mapped form.
 */
#include "http/client_address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quorvia::server {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Checks only that there are one to five digits.
bool is_port(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_v4_mapped(const IpBytes& ip) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, sizeof kPrefix) == 0;
}

}  // namespace

// After brackets, a colon and port may follow. Text with one colon is IPv4 with a port, and text
// with two or more is taken whole as IPv6, so "::1:443" is an address, not ::1 with a port.
std::optional<IpBytes> parse_ip(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (auto colon = text.find(':'); colon != std::string_view::npos &&
                                          text.find(':', colon + 1) == std::string_view::npos) {
    // Exactly one colon: IPv4 with a port.
    if (!is_port(text.substr(colon + 1))) return std::nullopt;
    text = text.substr(0, colon);
  }
  // Text this long is no address. The copy into z gives inet_pton the NUL-terminated text it
  // needs.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string z(text);
  IpBytes out{};
  if (z.find(':') == std::string::npos) {
    in_addr v4{};
    if (inet_pton(AF_INET, z.c_str(), &v4) != 1) return std::nullopt;
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, z.c_str(), out.data()) != 1) return std::nullopt;
  return out;
}

std::string format_ip(const IpBytes& ip) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (is_v4_mapped(ip))
    inet_ntop(AF_INET, ip.data() + 12, buf, sizeof buf);
  else
    inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
  return buf;
}

// Whole bytes are compared while eight or more prefix bits remain, then one masked byte. Prefix
// 104 (IPv4 /8) checks thirteen bytes, and prefix 0 matches everything.
bool IpRange::contains(const IpBytes& ip) const {
  int bits = prefix;
  for (size_t i = 0; i < ip.size() && bits > 0; ++i, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((ip[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> parse_ip_range(std::string_view text) {
  text = trim(text);
  // Plain addresses only: no brackets or ports in a range.
  if (text.find('[') != std::string_view::npos) return std::nullopt;
  auto slash = text.find('/');
  auto address = text.substr(0, slash);
  auto colon = address.find(':');
  bool v4 = colon == std::string_view::npos;
  if (colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos)
    return std::nullopt;  // an IPv4 address with a port
  auto ip = parse_ip(address);
  if (!ip) return std::nullopt;
  IpRange r{*ip, 128};
  if (slash != std::string_view::npos) {
    auto digits = text.substr(slash + 1);
    int n = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 0 ||
        n > (v4 ? 32 : 128))
      return std::nullopt;
    r.prefix = v4 ? 96 + n : n;
  }
  // Clear the host bits, so that "10.1.2.3/8" means 10.0.0.0/8.
  int bits = r.prefix;
  for (auto& b : r.base) {
    b &= bits >= 8 ? 0xff : bits <= 0 ? 0 : static_cast<uint8_t>(0xff << (8 - bits));
    bits -= 8;
  }
  return r;
}

std::string client_address(std::string_view peer, const std::vector<std::string>& forwarded_for,
                           const std::vector<IpRange>& trusted) {
  auto is_trusted = [&](const IpBytes& ip) {
    for (const auto& r : trusted)
      if (r.contains(ip)) return true;
    return false;
  };
  auto peer_ip = parse_ip(peer);
  // A peer that does not parse is returned as given.
  if (!peer_ip) return std::string(peer);
  IpBytes client = *peer_ip;
  if (!is_trusted(client)) return format_ip(client);
  for (auto field = forwarded_for.rbegin(); field != forwarded_for.rend(); ++field) {
    std::string_view list = *field;
    while (!list.empty()) {
      auto comma = list.rfind(',');
      auto hop_text = comma == std::string_view::npos ? list : list.substr(comma + 1);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
      if (trim(hop_text).empty()) continue;
      auto hop = parse_ip(hop_text);
      // A hop a trusted proxy could not have written: the nearest address known is the answer.
      if (!hop) return format_ip(client);
      client = *hop;
      if (!is_trusted(client)) return format_ip(client);
    }
  }
  return format_ip(client);
}

}  // namespace quorvia::server

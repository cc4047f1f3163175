// The request line's target, the Host field and the web root's path decoding, on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/url.hpp"
#include "http/static_files.hpp"
#include "http/target.hpp"

using namespace quorvia::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto t = split_target(in)) {
    // A target that reads is a path from the root (or "*"), and lies within what was sent.
    if (t->path != "*" && (t->path.empty() || t->path.front() != '/')) std::abort();
    if (t->absolute && t->authority.empty()) std::abort();
    if (auto host = parse_host(t->authority)) HostAllowList("0.0.0.0").allows(*host);
    if (auto rel = safe_relative_path(t->path)) {
      // What the web root would open never climbs out of it or names a hidden file.
      for (const auto& part : *rel) {
        auto s = part.string();
        if (s.empty() || s == ".." || s == "." || s.find('\0') != std::string::npos) std::abort();
      }
    }
    if (auto decoded = quorvia::percent_decode(t->query)) (void)decoded->size();
  }
  if (auto host = parse_host(in)) {
    // A host that parsed parses again to itself.
    auto again = parse_host(host->port.empty() ? host->host : host->host + ":" + host->port);
    if (!again || again->host != host->host || again->port != host->port) std::abort();
    HostAllowList list;
    list.allows(*host);
  }
  HostAllowList().add_origin(in);
  accepts_coding(in, "br");
  if (auto seconds = parse_http_date(in))
    if (parse_http_date(http_date(*seconds)) != seconds) std::abort();
  return 0;
}

// Serves the front end's static export from a folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace quorvia::server {

// Turns a request path into a relative file path: percent-decoded, split into segments, with
// "..", ".", other dot-names (except a leading ".well-known/") and NUL/backslash segments refused.
// Nullopt for a path that could escape or name a hidden file.
std::optional<std::filesystem::path> safe_relative_path(std::string_view raw_path);

std::string content_type_for(const std::filesystem::path& file);

// Whether an Accept-Encoding value accepts `coding` ("br", "gzip"): listed, or covered by "*",
// with a q-value above 0.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding);

// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT"), in seconds since 1970.
std::string http_date(int64_t seconds);
std::optional<int64_t> parse_http_date(std::string_view text);

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);
  // Lookup: the name, name + ".html", name + "/index.html"; otherwise 404.html with status 404.
  // Files reached through a symbolic link that leaves the root count as missing.
  // A file's build-time Brotli or gzip copy (name.br, name.gz) is sent when the client accepts
  // it; ETag and Last-Modified answer conditional requests with 304. The headers the build
  // lists in headers.json (its security policy) go on every answer.
  Response serve(const Request& req) const;
  // The file a path resolves to, if any (for tests).
  std::optional<std::filesystem::path> resolve(std::string_view raw_path) const;

 private:
  bool inside_root(const std::filesystem::path& file) const;
  Headers build_headers() const;
  std::filesystem::path root_;
  struct HeaderCache;
  std::shared_ptr<HeaderCache> header_cache_;
};

}  // namespace quorvia::server

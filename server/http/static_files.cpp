#include "http/static_files.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/text.hpp"
#include "common/url.hpp"
#include "http/router.hpp"

namespace quorvia::server {
namespace fs = std::filesystem;

std::optional<fs::path> safe_relative_path(std::string_view raw_path) {
  auto decoded = percent_decode(raw_path);
  if (!decoded) return std::nullopt;
  fs::path out;
  auto segments = split_path(*decoded);
  for (size_t i = 0; i < segments.size(); ++i) {
    auto seg = segments[i];
    // Dotfiles (.env, .git/…) are never part of the web build; /.well-known/ is the exception.
    if (seg.front() == '.' && !(i == 0 && seg == ".well-known" && segments.size() > 1))
      return std::nullopt;
    for (char c : seg)
      if (c == '\0' || c == '\\') return std::nullopt;
    out /= std::string(seg);
  }
  return out;
}

std::string content_type_for(const fs::path& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".map", "application/json"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
  };
  std::string ext = ascii_lower(file.extension().string());
  for (auto [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

StaticFiles::StaticFiles(fs::path root) : root_(std::move(root)) {}

bool StaticFiles::inside_root(const fs::path& file) const {
  // Resolved on each call: the web root may be replaced by a new build while we run.
  std::error_code ec;
  fs::path root = fs::canonical(root_, ec);
  if (ec) return false;
  fs::path real = fs::canonical(file, ec);
  if (ec) return false;
  auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  return r == root.end();
}

namespace {
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

std::optional<fs::path> StaticFiles::resolve(std::string_view raw_path) const {
  auto rel = safe_relative_path(raw_path);
  if (!rel) return std::nullopt;
  fs::path base = root_ / *rel;
  if (rel->empty())
    return regular_file(root_ / "index.html") ? std::optional(root_ / "index.html") : std::nullopt;
  if (regular_file(base)) return base;
  fs::path html = base;
  html += ".html";
  if (regular_file(html)) return html;
  if (regular_file(base / "index.html")) return base / "index.html";
  return std::nullopt;
}

Response StaticFiles::serve(std::string_view raw_path) const {
  Response res;
  auto file = resolve(raw_path);
  std::optional<std::string> body;
  // A symbolic link may point out of the web root; only files that really lie inside are served.
  if (file && inside_root(*file)) body = read_file(*file);
  if (!body) {
    res.status = 404;
    file = root_ / "404.html";
    body = read_file(*file);
    if (!body) {
      res.content_type = "text/plain; charset=utf-8";
      res.body = "Not found";
      return res;
    }
  }
  res.content_type = content_type_for(*file);
  res.body = std::move(*body);
  std::string_view p = raw_path;
  if (res.status == 200 && p.rfind("/assets/", 0) == 0) {
    res.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  } else if (file->extension() == ".html") {
    res.headers.emplace_back("Cache-Control", "no-cache");
  }
  return res;
}

}  // namespace quorvia::server

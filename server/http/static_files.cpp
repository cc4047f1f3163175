/*
 * Maps request paths onto the files of a static web build and answers them with caching and
 * compression headers. serve() passes the path through safe_relative_path and resolve(), and
 * refuses anything whose real location leaves the root. It then adds the build's headers.json
 * entries and picks a prebuilt .br or .gz copy the client accepts. Last, it sets ETag and
 * Last-Modified so that a conditional request can get a 304. The header list sits in a
 * mutex-guarded HeaderCache, shared by copies of a StaticFiles and keyed on the file's size and
 * modification time.
 */
#include "http/static_files.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/file.hpp"
#include "common/media_types.hpp"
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
  // Any segment starting with '.' is refused, which covers "." and "..". ".well-known" passes only
  // as the first of at least two segments: "/.well-known/x" resolves, but "/.well-known" alone and
  // "/a/.well-known/x" do not.
  for (size_t i = 0; i < segments.size(); ++i) {
    auto seg = segments[i];
    // Dotfiles (.env, .git/…) are never part of the web build; /.well-known/ is the exception.
    if (seg.front() == '.' && !(i == 0 && seg == ".well-known" && segments.size() > 1))
      return std::nullopt;
    // A NUL or backslash anywhere rejects the whole path, so each accepted segment is appended as
    // one plain component.
    for (char c : seg)
      if (c == '\0' || c == '\\') return std::nullopt;
    out /= std::string(seg);
  }
  return out;
}

std::string content_type_for(const fs::path& file) {
  const MediaType* type = media_type_for(file.filename().string());
  return type ? std::string(type->web) : "application/octet-stream";
}

struct StaticFiles::HeaderCache {
  std::mutex mutex;
  Headers headers;
  int64_t key = 0;
  bool loaded = false;
};

StaticFiles::StaticFiles(fs::path root)
    : root_(std::move(root)), header_cache_(std::make_shared<HeaderCache>()) {}

bool StaticFiles::inside_root(const fs::path& file) const {
  // Resolved on each call: the web root may be replaced by a new build while we run.
  std::error_code ec;
  // Both paths go through fs::canonical, so symbolic links and ".." are resolved before comparing.
  // Any error, including a file that does not exist, counts as outside.
  fs::path root = fs::canonical(root_, ec);
  if (ec) return false;
  fs::path real = fs::canonical(file, ec);
  if (ec) return false;
  auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  return r == root.end();
}

namespace {
std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

std::optional<fs::path> StaticFiles::resolve(std::string_view raw_path) const {
  auto rel = safe_relative_path(raw_path);
  // The check below is a prefix test on the root-relative name. It refuses headers.json.br,
  // headers.json.gz and any other name starting with headers.json, but not a headers.json inside a
  // subfolder.
  if (!rel) return std::nullopt;
  // The build's header list is read by the service (build_headers) and the desktop host's
  // table, never by a page: it is not a file to hand out, nor are its compressed copies.
  if (rel->string().rfind("headers.json", 0) == 0) return std::nullopt;
  // An empty path tries only index.html. Otherwise "/about" tries about, then about.html, then
  // about/index.html, and the first regular file wins.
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

// An entry naming the coding overrides "*", and a coding covered by neither is refused. For
// "gzip;q=0, *", asking "br" hits only the star and is accepted, while "gzip" finds its own zero
// weight and is refused. If a name appears twice, the later entry wins.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding) {
  std::optional<bool> named, star;
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? "" : accept_encoding.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = trim_view(item.substr(0, semi));
    bool acceptable = true;
    if (semi != std::string_view::npos) {
      std::string_view params = item.substr(semi + 1);
      // "q=0", "q=0.0", "q=0.000": not acceptable; any other weight is.
      for (auto p = params.find_first_of("qQ"); p != std::string_view::npos;
           p = params.find_first_of("qQ", p + 1)) {
        std::string_view rest = trim_view(params.substr(p + 1));
        if (rest.empty() || rest.front() != '=') continue;
        std::string_view value = trim_view(rest.substr(1));
        value = value.substr(0, value.find_first_of(" ;,"));
        acceptable = !(value == "0" || (value.rfind("0.", 0) == 0 &&
                                        value.find_first_not_of('0', 2) == std::string_view::npos));
        break;
      }
    }
    if (ascii_iequals(name, coding)) named = acceptable;
    if (name == "*") star = acceptable;
  }
  return named ? *named : star.value_or(false);
}

// gmtime_r fills the fields in UTC, giving the 29-character fixed form: 784111777 becomes "Sun, 06
// Nov 1994 08:49:37 GMT".
std::string http_date(int64_t seconds) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(seconds);
  tm g{};
  gmtime_r(&t, &g);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[g.tm_wday], g.tm_mday,
                kMonths[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return buf;
}

std::optional<int64_t> parse_http_date(std::string_view text) {
  static const std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // "Sun, 06 Nov 1994 08:49:37 GMT": the only form senders may use (RFC 9110 5.6.7).
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return {};
  // Answers -1 on any non-digit, which then fails the range checks below, since a year of -1 also
  // ends up negative.
  auto num = [&](size_t at, size_t n) -> int {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto month = kMonths.find(text.substr(8, 3));
  tm g{};
  g.tm_mday = num(5, 2);
  g.tm_year = num(12, 4) - 1900;
  g.tm_hour = num(17, 2);
  g.tm_min = num(20, 2);
  g.tm_sec = num(23, 2);
  // The month name must start at an offset divisible by 3 in kMonths. "Nov" at offset 30 gives
  // tm_mon 10, while a straddling match such as "anF" at offset 1 is refused.
  if (month == std::string_view::npos || month % 3 != 0 || g.tm_mday < 1 || g.tm_year < 0 ||
      g.tm_hour < 0 || g.tm_min < 0 || g.tm_sec < 0 || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':')
    return {};
  g.tm_mon = static_cast<int>(month / 3);
  return static_cast<int64_t>(timegm(&g));
}

namespace {

// Size plus modification time in nanoseconds since 1970 (converted from file_clock); these feed
// both the entity tag and Last-Modified.
struct FileStamp {
  uintmax_t size = 0;
  int64_t mtime_ns = 0;
};

std::optional<FileStamp> stamp_of(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  auto sys = std::chrono::file_clock::to_sys(t);
  return FileStamp{
      size, std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count()};
}

// The tag is hex size, hex mtime, then the coding when one is sent. A 4096-byte file gives
// "1000-…" and its 1200-byte Brotli copy "4b0-…-br", so each variant has its own tag.
std::string etag_for(const FileStamp& s, std::string_view coding) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%jx-%llx%s%s\"", s.size,
                static_cast<unsigned long long>(s.mtime_ns), coding.empty() ? "" : "-",
                std::string(coding).c_str());
  return buf;
}

// If-None-Match: "*" or a list of entity tags, compared weakly (RFC 9110 13.1.2).
bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  // "*" alone matches any existing file. Otherwise W/ is stripped from each listed tag before an
  // exact comparison with our strong tag.
  if (trim_view(if_none_match) == "*") return true;
  while (!if_none_match.empty()) {
    auto comma = if_none_match.find(',');
    std::string_view tag = trim_view(if_none_match.substr(0, comma));
    if_none_match = comma == std::string_view::npos ? "" : if_none_match.substr(comma + 1);
    if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

// Files a copy was made for at build time: text that compresses.
bool compressible(const fs::path& file) {
  static const char* kExt[] = {".html", ".js",  ".mjs", ".css",         ".svg",
                               ".json", ".txt", ".xml", ".webmanifest", ".map"};
  // The extension is lowercased first, so APP.JS counts as compressible.
  std::string ext = ascii_lower(file.extension().string());
  return std::any_of(std::begin(kExt), std::end(kExt), [&](const char* e) { return ext == e; });
}

}  // namespace

Headers StaticFiles::build_headers() const {
  // headers.json of the build, re-read when a new build replaces it.
  fs::path file = root_ / "headers.json";
  auto stamp = stamp_of(file);
  auto& c = *header_cache_;
  std::lock_guard lock(c.mutex);
  // The key is mtime_ns XOR size, or 0 when headers.json cannot be stamped. loaded separates a
  // cached result from the initial state, so a missing or unchanged file is not looked at again
  // until the key changes.
  int64_t key = stamp ? stamp->mtime_ns ^ static_cast<int64_t>(stamp->size) : 0;
  if (key == c.key && c.loaded) return c.headers;
  c.headers.clear();
  c.loaded = true;
  c.key = key;
  if (auto text = stamp ? read_file(file) : std::nullopt) {
    // Parsing runs with exceptions off. Malformed JSON yields a discarded value that is not an
    // object, leaving the list empty. Within an object, only string values become headers.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_object())
      for (const auto& [name, value] : doc.items())
        if (value.is_string()) c.headers.emplace_back(name, value.get<std::string>());
  }
  // The copy is made while the lock is held, so a concurrent reload cannot change it under the
  // caller.
  return c.headers;
}

Response StaticFiles::serve(const Request& req) const {
  std::string_view raw_path = req.path;
  Response res;
  auto file = resolve(raw_path);
  std::optional<std::string> body;
  std::optional<FileStamp> stamp;
  // A symbolic link may point out of the web root; only files that really lie inside are served.
  if (file && inside_root(*file)) {
    stamp = stamp_of(*file);
    body = read_file(*file);
  }
  // The build's headers go on every answer, including 404 and 304.
  for (auto& h : build_headers()) res.headers.push_back(h);
  // No body means the path did not resolve, lay outside the root, or could not be read. In every
  // one of these cases 404.html is read straight from the root, without the resolve or inside_root
  // checks.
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
  std::string_view p = raw_path;
  // Year-long immutable caching applies only to a found file under /assets/. The 404 page and
  // other .html files get no-cache; any other file gets no Cache-Control here.
  if (res.status == 200 && p.rfind("/assets/", 0) == 0) {
    res.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  } else if (file->extension() == ".html") {
    res.headers.emplace_back("Cache-Control", "no-cache");
  }
  // A 404, or a file whose stamp could not be read, goes out whole, with no validators and no
  // compressed copy.
  if (res.status != 200 || !stamp) {
    res.body = std::move(*body);
    return res;
  }

  // The build's compressed copy, when the client takes it and it is really there.
  std::string coding;
  if (compressible(*file)) {
    auto accept = req.header("Accept-Encoding");
    bool any_copy = false;
    // Brotli is tried before gzip, and the first readable copy the client accepts wins. Example:
    // app.js with both copies and "Accept-Encoding: gzip" sends gzip. any_copy is set for every
    // copy present, even a refused one, so Vary appears whenever the answer could differ.
    for (const char* c : {"br", "gzip"}) {
      fs::path copy = *file;
      copy += std::string(".") + (std::string_view(c) == "br" ? "br" : "gz");
      if (!regular_file(copy) || !inside_root(copy)) continue;
      any_copy = true;
      if (!coding.empty() || !accepts_coding(accept, c)) continue;
      auto copy_stamp = stamp_of(copy);
      auto copy_body = copy_stamp ? read_file(copy) : std::nullopt;
      if (!copy_body) continue;
      coding = c;
      body = std::move(copy_body);
      // Only the size comes from the copy. The mtime stays the source file's, so Last-Modified
      // reflects the source.
      stamp->size = copy_stamp->size;
    }
    if (any_copy) res.headers.emplace_back("Vary", "Accept-Encoding");
    if (!coding.empty()) res.headers.emplace_back("Content-Encoding", coding);
  }
  std::string etag = etag_for(*stamp, coding);
  // Truncated to whole seconds to match the date the client echoes back. A file written at 12.7 s
  // gets Last-Modified 12, and If-Modified-Since 12 then yields 304.
  int64_t modified = stamp->mtime_ns / 1'000'000'000;
  res.headers.emplace_back("ETag", etag);
  res.headers.emplace_back("Last-Modified", http_date(modified));

  // If-None-Match wins over If-Modified-Since when both are sent (RFC 9110 13.2.2).
  auto inm = req.header("If-None-Match");
  bool not_modified = false;
  if (!inm.empty()) {
    not_modified = etag_matches(inm, etag);
  } else if (auto since = parse_http_date(req.header("If-Modified-Since"))) {
    // A date later than our own clock is not a date the client was ever given: ignore it
    // (RFC 9110 13.1.3), or a wrong client clock would hold a stale copy forever.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    not_modified = *since <= now && modified <= *since;
  }
  if (not_modified) {
    // A 304 keeps the headers added so far (ETag, Last-Modified, Cache-Control, Vary) but drops
    // the content type and body.
    res.status = 304;
    res.content_type.clear();
    return res;
  }
  res.body = std::move(*body);
  return res;
}

}  // namespace quorvia::server

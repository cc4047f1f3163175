/*
 * Turns a request URL into an answer. path_of and requested_name extract and decode the name,
 * resolve tries fallback keys, content_type_for sniffs the bytes before consulting the extension,
 * and build_headers reads the headers listed in /headers.json. answer puts these together, taking
 * bodies from the supplied source or decompressing afresh, and turns any failure into a 500 with
 * the error text.
 */
#include "host/assets/resolve.hpp"

#include "common/media_types.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quorvia::assets {
namespace {

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  // Compares the last suffix.size() bytes of s with suffix, ignoring ASCII case.
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// The path part of a request URL: after "scheme://authority", before '?' or '#'.
std::string_view path_of(std::string_view url) {
  if (auto scheme_end = url.find("://");
      scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
    url.remove_prefix(scheme_end + 3);
    auto path_start = url.find_first_of("/?#");
    url = path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
  }
  return url.substr(0, url.find_first_of("?#"));
}

bool is_html_document(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' ||
                              bytes[i] == '\r' || bytes[i] == '\f'))
    ++i;
  std::string_view rest = bytes.substr(i);
  // Tags that open an HTML document, each followed by a space or '>' (the web's sniffing rules).
  static constexpr std::array<std::string_view, 17> kTags = {"<!doctype html",
                                                             "<html",
                                                             "<head",
                                                             "<script",
                                                             "<iframe",
                                                             "<h1",
                                                             "<div",
                                                             "<font",
                                                             "<table",
                                                             "<a",
                                                             "<style",
                                                             "<title",
                                                             "<b",
                                                             "<body",
                                                             "<br",
                                                             "<p",
                                                             "<!--"};
  for (std::string_view tag : kTags) {
    if (!starts_with_ci(rest, tag)) continue;
    if (tag == "<!--") return true;
    // A tag must be followed by one more byte, so bytes ending in "<html" do not match. "<body>"
    // fails the "<b" test and then matches "<body". A comment opener needs no following byte.
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return false;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  return utf8_lossy(percent_decode_lenient(text, false));
}

std::string requested_name(std::string_view url) {
  std::string_view path = path_of(url);
  // One slash is stripped before decoding, so "/docs/" gives "docs", while an encoded "%2F" at the
  // end survives and decodes to '/'.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  // An empty name comes from "/", an empty path or an authority alone.
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

const AssetEntry* resolve(const AssetTable& table, std::string_view name) {
  const std::string base = "/" + std::string(name);
  // For "docs", the keys tried are "/docs", "/docs.html" and "/docs/index.html", in that order.
  for (const std::string& key : {base, base + ".html", base + "/index.html"}) {
    if (const AssetEntry* hit = table.find(key)) return hit;
  }
  // Any name that matches nothing gets the root page instead of a not-found answer.
  return table.find("/index.html");
}

std::string content_type_for(std::string_view name, std::string_view bytes) {
  // Sniffing is skipped for ".svg" names, so an SVG that starts with "<?xml" takes its extension's
  // type rather than text/xml.
  if (!ends_with_ci(name, ".svg")) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2")) return "application/font-woff";
    std::string_view text = bytes;
    // A UTF-8 byte-order mark is skipped only for the XML and HTML checks, not for the binary
    // signatures above.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.starts_with("<?xml")) return "text/xml";
    if (is_html_document(text)) return "text/html";
  }
  // Only the last extension counts: "a.json.js" is a script.
  if (const MediaType* type = media_type_for(name); type && !type->desktop.empty())
    return std::string(type->desktop);
  // This is reached when the name's extension has no type with a non-empty desktop value.
  return "text/html";
}

std::vector<std::pair<std::string, std::string>> build_headers(const AssetTable& table,
                                                               const BodySource& source) {
  std::vector<std::pair<std::string, std::string>> out;
  const AssetEntry* entry = table.find("/headers.json");
  if (!entry) return out;
  try {
    // The cache, when given, also serves /headers.json, so it is not decoded on every request.
    auto text = source ? source(*entry) : std::make_shared<const std::string>(decompress(*entry));
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object, so
    // no headers are added.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_object())
      for (const auto& [name, value] : doc.items())
        if (value.is_string()) out.emplace_back(name, value.get<std::string>());
  } catch (const std::exception&) {
    // A corrupt entry shows when it is asked for itself; the pages still load.
  }
  return out;
}

AssetResponse answer(const AssetTable& table, std::string_view url, const BodySource& source) {
  AssetResponse r;
  // The origin header comes first, and both it and the build's headers are sent even with a 500.
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  for (auto& h : build_headers(table, source)) r.headers.push_back(std::move(h));
  std::string name = requested_name(url);
  const AssetEntry* hit = resolve(table, name);
  try {
    // hit is null only when resolve's last fallback, "/index.html", is missing too.
    if (!hit) throw std::runtime_error("the stored pages have no /index.html");
    r.body = source ? source(*hit) : std::make_shared<const std::string>(decompress(*hit));
  } catch (const std::exception& e) {
    r.status = 500;
    r.content_type = "text/plain";
    r.body = std::make_shared<const std::string>(e.what());
    return r;
  }
  // The type is judged from the requested name, not from the key that matched. A request for
  // "docs" served from "/docs.html" has no extension to go by, so it relies on sniffing or the
  // text/html fallback.
  r.content_type = content_type_for(name, *r.body);
  return r;
}

}  // namespace quorvia::assets

#include "host/assets/resolve.hpp"

#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace quorvia::assets {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return lower(a) == lower(b); });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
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
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte, per the UTF-8 well-formed table.
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c == 0xE0)
      len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
      len = 3;
    else if (c == 0xED)
      len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
      len = 3;
    else if (c == 0xF0)
      len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
      len = 4;
    else if (c == 0xF4)
      len = 4, hi = 0x8F;
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the longest valid prefix; an incomplete sequence is one replacement character.
    size_t j = 1;
    for (; j < len && i + j < s.size(); ++j) {
      auto b = static_cast<uint8_t>(s[i + j]);
      uint8_t min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
      if (b < min || b > max) break;
    }
    if (j == len)
      out.append(s.substr(i, len));
    else
      out += kReplacement;
    i += j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  return utf8_lossy(percent_decode_lenient(text, false));
}

std::string requested_name(std::string_view url) {
  std::string_view path = path_of(url);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

const AssetEntry* resolve(const AssetTable& table, std::string_view name) {
  const std::string base = "/" + std::string(name);
  for (const std::string& key : {base, base + ".html", base + "/index.html"}) {
    if (const AssetEntry* hit = table.find(key)) return hit;
  }
  return table.find("/index.html");
}

std::string content_type_for(std::string_view name, std::string_view bytes) {
  if (!ends_with_ci(name, ".svg")) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2")) return "application/font-woff";
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.starts_with("<?xml")) return "text/xml";
    if (is_html_document(text)) return "text/html";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kByExtension = {{
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".svg", "image/svg+xml"},
      {".html", "text/html"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  // Only the last extension counts: "a.json.js" is a script.
  auto slash = name.rfind('/');
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = file.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = file.substr(dot);
    for (const auto& [e, type] : kByExtension) {
      if (ext.size() == e.size() && ends_with_ci(ext, e)) return std::string(type);
    }
  }
  return "text/html";
}

AssetResponse answer(const AssetTable& table, std::string_view url) {
  AssetResponse r;
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  std::string name = requested_name(url);
  const AssetEntry* hit = resolve(table, name);
  try {
    if (!hit) throw std::runtime_error("the stored pages have no /index.html");
    r.body = decompress(*hit);
  } catch (const std::exception& e) {
    r.status = 500;
    r.content_type = "text/plain";
    r.body = e.what();
    return r;
  }
  r.content_type = content_type_for(name, r.body);
  return r;
}

}  // namespace quorvia::assets

/*
 * Encoding and decoding for URL text and query strings. One private encode loop serves both
 * encoders: it takes a predicate for the bytes it leaves as they are and a flag for writing space
 * as '+'. percent_decode rejects a malformed escape, and percent_decode_lenient copies it through
 * instead. split_query cuts the text on '&' and '=' and decodes each side with the strict decoder;
 * parse_query and parse_query_strict differ only in whether a bad pair is skipped or ends the
 * parse.
 */
#include "common/url.hpp"

namespace quorvia {
namespace {

bool alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// RFC 3986 unreserved characters.
bool unreserved(unsigned char c) {
  return alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// What the form serialiser leaves as it is ('~' is escaped there, '*' is not).
bool form_safe(unsigned char c) { return alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each byte is either kept, turned into '+' (only a space, and only when the predicate rejects
// it), or written as '%' and two upper-case hex digits. For example, the UTF-8 byte 0xC3 gives c
// >> 4 = 12 → 'C' and c & 15 = 3 → '3', so "%C3".
std::string encode(std::string_view text, bool (*keep)(unsigned char), bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The output is never shorter than the input, so this saves regrowing when most bytes are kept.
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, unreserved, false); }
std::string form_encode(std::string_view text) { return encode(text, form_safe, true); }

std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%'. For "a%4" (size 3) at i = 1, 1 + 2 >= 3 fails the
      // call; for "%41" at i = 0, 2 < 3 passes.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%41", hi = 4 and lo = 1, so the byte is 4 << 4 | 1 = 65, 'A'.
      out += static_cast<char>(hi << 4 | lo);
      // This skips the two hex digits, and the loop's ++i then moves past the escape.
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode_lenient(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int hi = -1, lo = -1;
    // hi and lo stay -1 unless a full escape fits, so a trailing "%4" or a "%zz" is copied byte by
    // byte. "%%41" gives "%A": the first '%' is followed by '%', which is not hex.
    if (text[i] == '%' && i + 2 < text.size()) {
      hi = hex_value(text[i + 1]);
      lo = hex_value(text[i + 2]);
    }
    if (text[i] == '+' && plus_as_space) {
      out += ' ';
    } else if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {
// Answers false at the first malformed pair when strict; skips such pairs otherwise.
bool split_query(std::string_view query, bool strict,
                 std::vector<std::pair<std::string, std::string>>& out) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    // The last part, which has no '&' after it, empties the rest and ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty parts from "a=1&&b=2" or a trailing '&' are skipped, even in strict mode.
    if (part.empty()) continue;
    size_t eq = part.find('=');
    auto key = percent_decode(part.substr(0, eq), true);
    // A part without '=' is a key with an empty value: "flag" gives ("flag", "").
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : percent_decode(part.substr(eq + 1), true);
    if (key && value)
      out.emplace_back(std::move(*key), std::move(*value));
    else if (strict)
      return false;
  }
  return true;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // The result is ignored because lenient mode never stops early. Malformed pairs are simply
  // absent from out.
  split_query(query, false, out);
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_query_strict(
    std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // Pairs already decoded before the bad one are discarded with out.
  if (!split_query(query, true, out)) return std::nullopt;
  return out;
}

std::optional<std::string> query_value(const std::vector<std::pair<std::string, std::string>>& q,
                                       std::string_view key) {
  // A linear scan, so for "a=1&a=2" the answer is "1".
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace quorvia

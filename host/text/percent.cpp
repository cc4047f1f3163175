/*
 * Turns percent-escaped text back into bytes without ever failing. Each '%' followed by two hex
 * digits becomes one byte. Any other character, including a lone or malformed '%', is copied as it
 * is, and '+' becomes a space only with plus_as_space.
 */
#include "host/text/percent.hpp"

namespace quorvia::text {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_lenient(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus_as_space) {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // The first digit is shifted four bits: "%4a" gives 4 << 4 | 10, which is 0x4A.
      out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quorvia::text

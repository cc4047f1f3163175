// Small text helpers shared by the service and the host. ASCII-only case rules on purpose:
// emails, header names and file extensions compare that way, whatever the locale.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvia {

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string trim(std::string_view s);

// Counts characters (UTF-8 code points), not bytes.
size_t utf8_length(std::string_view s);

// Valid UTF-8 as it is; each ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quorvia

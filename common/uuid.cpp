/*
 * Checks UUID text in the 8-4-4-4-12 layout and lowercases it. Also builds random version-4 UUIDs
 * from random_bytes and hex_encode.
 */
#include "common/uuid.hpp"

#include "common/crypto.hpp"

namespace quorvia {

std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    // These are the dash positions of the 36-character layout; hex digits are accepted at every
    // other position.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
    } else if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return out;
}

std::string random_uuid() {
  std::string b = random_bytes(16);
  // Keeps the low nibble and sets the high nibble to 4, so the first digit of the third group
  // reads '4'.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // The 16 bytes give 32 hex digits, cut into 8, 4, 4, 4 and 12.
  std::string hex = hex_encode(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20);
}

}  // namespace quorvia

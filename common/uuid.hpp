// UUIDs as the service stores and sends them: lowercase, 8-4-4-4-12 hex digits.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvia {

// The canonical (lowercase) form of a UUID written 8-4-4-4-12 in either case; nothing for any
// other text (no braces, no "urn:uuid:", no missing dashes), so one UUID has one spelling.
std::optional<std::string> canonical_uuid(std::string_view text);

// A random (version 4) UUID, canonical.
std::string random_uuid();

}  // namespace quorvia

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvia {

// Standard alphabet with '=' padding.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// URL-safe alphabet ('-', '_'), no padding on output; padding accepted on input.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace quorvia

// Percent-decoding that never fails, shared by request answering and the sign-in callback.
#pragma once
#include <string>
#include <string_view>

namespace quorvia::text {

// Decodes %XX escapes; a malformed escape stays as it is. With plus_as_space, '+' is a space
// (form data). The result is bytes: it may not be valid UTF-8.
std::string percent_decode_lenient(std::string_view text, bool plus_as_space);

}  // namespace quorvia::text

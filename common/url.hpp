#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvia {

// RFC 3986: everything but unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded as browsers serialise it: ASCII letters, digits and
// * - . _ as they are, space as '+', every other byte as %XX (upper-case hex).
std::string form_encode(std::string_view text);

// Joins pairs as k=v&k=v with form_encode on both sides, in the given order.
std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes %XX sequences; with plus_as_space, '+' becomes ' '. A malformed escape gives nullopt.
std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space = false);

// Decoding that never fails: a malformed escape stays as it is. The result is bytes and may
// not be valid UTF-8.
std::string percent_decode_lenient(std::string_view text, bool plus_as_space = false);

// Splits a query string (without '?') into decoded pairs in order; malformed pairs are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);
// The same, but nullopt when any pair is malformed: for input whose meaning a bad escape changes.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_query_strict(
    std::string_view query);

// First value for key in a parsed query, if any.
std::optional<std::string> query_value(const std::vector<std::pair<std::string, std::string>>& q,
                                       std::string_view key);

}  // namespace quorvia

// Checks a live answer against the API description: its status must be one the operation
// declares, and a JSON body must match that status's schema. Every answer the HTTP suites
// receive goes through here, so the description cannot drift from what the service sends.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvia::server::testing {

// The JSON Schema 2020-12 keywords the description uses (type, properties, required, items,
// $ref, allOf/anyOf/oneOf, enum, const, minimum/maximum, additionalProperties, and the
// annotations). A keyword outside that set is reported as an error rather than ignored, so a
// schema never passes by being misunderstood. Answers "" when `value` matches, else the first
// mismatch with its location ("/tasks/0/day: expected string, got null").
std::string schema_error(const nlohmann::json& document, const nlohmann::json& schema,
                         const nlohmann::json& value);

// For an answer to `method target`: nullopt when it agrees with the description (or the target
// is not one of its operations: static files, unknown paths), else a sentence naming the
// method, path, status and what is wrong.
std::optional<std::string> openapi_disagreement(std::string_view method, std::string_view target,
                                                int status, std::string_view content_type,
                                                std::string_view body);

}  // namespace quorvia::server::testing

// Records as JSON, and typed reading of request fields with messages that name the field.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/context.hpp"
#include "domain/error.hpp"
#include "domain/tasks.hpp"
#include "store/records.hpp"

namespace quorvia::server {

nlohmann::json to_json(const User& u);
nlohmann::json to_json(const Category& c);
nlohmann::json to_json(const HistoryEntry& h);
nlohmann::json to_json(const Session& s, Id current_session);
// Sealed fields as stored: the service can read none of them.
nlohmann::json to_json(const VaultItem& item);
// {"access_token", "user"}: the answer of every way to sign in.
nlohmann::json sign_in_json(const SignIn& s);

// Tasks and their parts are written directly: they make up most of what the service sends.
struct JsonText;
JsonText to_json(const TaskStep& s);
JsonText to_json(const TaskReminder& r);
JsonText to_json(const Task& t);
JsonText to_json(const std::vector<Task>& tasks);
JsonText week_json(const Week& w);

// Field readers: nullopt result + error message when the value has the wrong shape.
struct FieldError {
  std::string message;
};
Result<std::string> string_field(const nlohmann::json& v, const char* name);
Result<int64_t> int_field(const nlohmann::json& v, const char* name, int64_t min, int64_t max);
Result<bool> bool_field(const nlohmann::json& v, const char* name);
// A day key "YYYY-MM-DD".
Result<DayNumber> day_field(const nlohmann::json& v, const char* name);
// Trimmed, 1..max characters.
Result<std::string> title_field(const nlohmann::json& v, const char* name, const char* label,
                                size_t max);

}  // namespace quorvia::server

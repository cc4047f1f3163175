// The numbered calls and answers of the WebView2 bridge (see bridge.hpp). Plain C++, so the
// Linux tests check it as well as the Windows ones.
#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"

namespace quorvia::bridge {

std::optional<PostedCall> posted_call(std::string_view posted) {
  nlohmann::json value = nlohmann::json::parse(posted, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  auto call = value.find("call");
  // The script's numbers count from 1; anything else did not come from it.
  if (id == value.end() || !id->is_number_integer() || id->get<long long>() < 1 ||
      call == value.end() || !call->is_string())
    return std::nullopt;
  return PostedCall{id->get<long long>(), call->get<std::string>()};
}

std::string reply_message(long long id, bool ok, std::string_view value) {
  nlohmann::json answer = {{"id", id}, {"ok", ok}, {"value", std::string(value)}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvia::bridge

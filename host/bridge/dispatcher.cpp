/*
 * Checks a posted JSON call and accepts only the login command, with string clientId and
 * clientSecret arguments. Every rejection replies at once on the caller's thread, before anything
 * is queued. An accepted call runs the login runner on the blocking pool, and the reply gets its
 * outcome, or the text of any exception it throws.
 */
#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"

namespace quorvia::bridge {
namespace {

// A text argument of the login command, or the rejection naming it and the command.
std::variant<std::string, std::string> text_argument(const nlohmann::json& args, const char* name) {
  // Both alternatives of the variant are std::string, so in_place_index picks one: 0 is the value
  // and 1 is the rejection text.
  auto prefix =
      std::string("invalid args `") + name + "` for command `" + std::string(kLoginCommand) + "`: ";
  auto it = args.find(name);
  // An explicit null counts as missing: {"clientId": null} is reported as a missing key.
  if (it == args.end() || it->is_null())
    return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                  prefix + "missing required key " + name);
  if (!it->is_string())
    return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                  prefix + "expected a string");
  return std::variant<std::string, std::string>(std::in_place_index<0>, it->get<std::string>());
}

}  // namespace

Dispatcher::Dispatcher(runtime::BlockingPool& pool, LoginRunner login)
    : pool_(pool), login_(std::move(login)) {}

void Dispatcher::invoke(std::string_view message, Reply reply) {
  // Parsing without exceptions gives a discarded value for malformed text, which fails the object
  // check below.
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string())
    return reply({false, "invalid host call: a command name is required"});
  const std::string command = call["command"].get<std::string>();
  if (command != kLoginCommand) return reply({false, "unknown command: " + command});

  // Missing args default to an empty object, so the first key is then reported missing. Args of
  // any other JSON type are rejected.
  nlohmann::json args = call.value("args", nlohmann::json::object());
  if (!args.is_object())
    return reply({false, "invalid args for command `" + command + "`: expected an object"});
  auto client_id = text_argument(args, "clientId");
  if (client_id.index() == 1) return reply({false, std::get<1>(client_id)});
  auto client_secret = text_argument(args, "clientSecret");
  if (client_secret.index() == 1) return reply({false, std::get<1>(client_secret)});

  google_oauth::LoginRequest request{std::get<0>(client_id), std::get<0>(client_secret)};
  // The task captures a copy of login_ along with the request and reply, so it uses no member of
  // the Dispatcher.
  pool_.submit([login = login_, request = std::move(request), reply = std::move(reply)] {
    google_oauth::Outcome outcome;
    // Catching everything here keeps the promise that reply is called exactly once, even when the
    // runner throws.
    try {
      outcome = login(request);
    } catch (const std::exception& e) {
      outcome = {false, std::string("Google sign-in stopped unexpectedly: ") + e.what()};
    } catch (...) {
      outcome = {false, "Google sign-in stopped unexpectedly"};
    }
    reply({outcome.ok, std::move(outcome.text)});
  });
}

}  // namespace quorvia::bridge

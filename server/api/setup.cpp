#include "domain/setup.hpp"
#include "api/context.hpp"
#include "api/json.hpp"
#include "http/client_address.hpp"

namespace quorvia::server {

namespace {

// The socket peer is this machine and no proxy stands between: a proxy on the same machine
// forwards strangers from loopback too, and says so in its headers.
bool loopback_peer(const Request& req) {
  if (!req.header("X-Forwarded-For").empty() || !req.header("Forwarded").empty()) return false;
  auto ip = parse_ip(req.client_address);
  if (!ip) return false;
  static const IpRange kLoopback4 = *parse_ip_range("127.0.0.0/8");
  static const IpRange kLoopback6 = *parse_ip_range("::1");
  return kLoopback4.contains(*ip) || kLoopback6.contains(*ip);
}

// A page elsewhere may post a form to a service on this machine without asking first; it cannot
// send JSON without the browser's permission check, which only the app's own origins pass.
bool json_content(const Request& req) {
  std::string_view type = req.header("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return iequals(type, "application/json");
}

Result<std::string> text_field(const json& b, const char* name, const char* missing) {
  if (!b.contains(name) || b[name].is_null()) {
    if (missing) return invalid(missing);
    return std::string();
  }
  if (!b[name].is_string()) return invalid(std::string(name) + " must be text.");
  return b[name].get<std::string>();
}

}  // namespace

void add_setup_routes(Router& r, Api& api) {
  r.add("GET", "/setup", [&api](Request&) {
    return api.unless_busy([&] {
      // Asked on every visit to the sign-in page: "no" is an answer, not a missing resource.
      bool needed = api.store.read([](Tx& tx) { return setup_needed(tx); });
      return json_response(200, json{{"needed", needed}});
    });
  });

  r.add("POST", "/setup", [&api](Request& req) {
    if (!json_content(req)) return error_response(invalid("Send the set-up as JSON."));
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    SetupRequest setup;
    for (auto [name, out, missing] :
         {std::tuple<const char*, std::string*, const char*>{"email", &setup.email,
                                                             "Enter a valid email address."},
          {"name", &setup.name, nullptr},
          {"password", &setup.password, "Password must be at least 8 characters."}}) {
      auto v = text_field(b, name, missing);
      if (!v) return error_response(v.error());
      *out = v.value();
    }
    if (b.contains("code") && b["code"].is_string()) setup.code = b["code"].get<std::string>();
    SetupAccess access{loopback_peer(req), api.options.setup_code};
    return api.unless_busy([&] {
      Response res;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        auto result = set_up_first_account(tx, access, setup, std::string(req.header("User-Agent")),
                                           api.now());
        res = respond(result, sign_in_json);
        return result.ok();
      });
      return res;
    });
  });
}

}  // namespace quorvia::server

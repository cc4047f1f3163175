#include "domain/invites.hpp"
#include "api/context.hpp"
#include "api/json.hpp"
#include "common/text.hpp"
#include "domain/password.hpp"

namespace quorvia::server {
namespace {

// A text field of the body, or "" when it is left out; anything else is refused.
Result<std::string> text_or_empty(const json& b, const char* name) {
  if (!b.contains(name) || b[name].is_null()) return std::string();
  return string_field(b[name], name);
}

}  // namespace

void add_invite_routes(Router& r, Api& api) {
  r.add("POST", "/auth/invites",
        writes(
            api,
            [&api](Request&, Tx& tx, const Caller& caller) {
              auto invite = create_invite(tx, caller, api.now());
              if (!invite) return error_response(invite.error());
              return json_response(201,
                                   {{"token", invite.value().token},
                                    {"expires_at", format_iso8601(invite.value().expires_at)}});
            },
            // The answer carries the link's only copy: it is not kept for replay.
            Api::Replay::no));

  r.add("POST", "/auth/invites/accept", [&api](Request& req) {
    auto body = json_body(req);
    if (!body) return error_response(body.error());
    const json& b = body.value();
    InviteSignUp in;
    for (auto [name, field] : {std::pair{"invite", &in.invite}, std::pair{"email", &in.email},
                               std::pair{"name", &in.name}, std::pair{"password", &in.password}}) {
      auto v = text_or_empty(b, name);
      if (!v) return error_response(v.error());
      *field = std::move(v.value());
    }
    in.email = trim(in.email);
    in.name = trim(in.name);
    if (in.name.size() > 200) return error_response(invalid("name: at most 200 characters."));
    const TimePoint now = api.now();
    // The password hash takes tens of milliseconds: it is made only for a good link and never
    // while a transaction is open.
    return api.unless_busy([&] {
      std::optional<Error> refused;
      api.store.transact(Store::Mode::read, [&](Tx& tx) {
        refused = check_invite_sign_up(tx, in, now);
        return true;
      });
      if (refused) return error_response(*refused);
      const std::string hash = hash_password(in.password);
      Response res;
      api.store.transact(Store::Mode::write, [&](Tx& tx) {
        auto result = sign_up_with_invite(tx, in, hash, std::string(req.header("User-Agent")), now);
        res = result ? json_response(201, sign_in_json(result.value()))
                     : error_response(result.error());
        return result.ok();
      });
      return res;
    });
  });
}

}  // namespace quorvia::server

/*
 * Handles PATCH /auth/profile by checking each optional body field into a ProfileChanges and
 * passing it to update_profile, which answers with the updated user as JSON. A field left out of
 * the body stays unset in ProfileChanges, so only the fields sent are changed.
 */
#include "api/context.hpp"
#include "api/json.hpp"
#include "domain/password.hpp"

namespace quorvia::server {

void add_profile_routes(Router& r, Api& api) {
  r.add(
      "PATCH", "/auth/profile", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
        auto body = json_body(req);
        if (!body) return error_response(body.error());
        const json& b = body.value();
        ProfileChanges ch;
        if (b.contains("name")) {
          // A null name clears the name: it is stored as an empty string, not left unset.
          if (b["name"].is_null()) {
            ch.name = "";
          } else {
            auto v = string_field(b["name"], "name");
            if (!v) return error_response(v.error());
            // Counted in UTF-8 characters, not bytes, so a name of 100 two-byte letters still
            // passes.
            if (utf8_length(v.value()) > 100)
              return error_response(invalid("Name must be at most 100 characters."));
            ch.name = v.value();
          }
        }
        if (b.contains("important_slots")) {
          auto v = int_field(b["important_slots"], "important_slots", 1, 10);
          // The int_field error is replaced by one sentence that names the whole 1 to 10 range.
          if (!v)
            return error_response(invalid("Important slots must be a whole number from 1 to 10."));
          ch.important_slots = static_cast<int>(v.value());
        }
        if (b.contains("calendar")) {
          const auto& c = b["calendar"];
          // Only these two exact strings pass; a number or any other text is refused before any
          // change is made.
          if (!c.is_string() || (c != "gregorian" && c != "jalali"))
            return error_response(invalid("calendar must be \"gregorian\" or \"jalali\"."));
          ch.calendar = c.get<std::string>();
        }
        if (b.contains("week_start_day")) {
          auto v = int_field(b["week_start_day"], "week_start_day", 0, 6);
          if (!v) return error_response(v.error());
          ch.week_start_day = static_cast<int>(v.value());
        }
        return respond(update_profile(tx, caller, ch), [](const User& u) { return to_json(u); });
      }));
}

}  // namespace quorvia::server

#include "api/context.hpp"
#include "api/json.hpp"

namespace quorvia::server {

void add_reminder_routes(Router& r, Api& api) {
  r.add("GET", "/tasks/{}/reminder", reads(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          return respond(get_reminder(tx, caller, req.params[0]),
                         [](const std::optional<TaskReminder>& r) {
                           return r ? to_json(*r) : JsonText{"null"};
                         });
        }));
  r.add("POST", "/tasks/{}/reminder",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          std::optional<TimePoint> at;
          if (b.contains("remind_at") && b["remind_at"].is_string())
            at = parse_iso8601(b["remind_at"].get_ref<const std::string&>());
          if (!at)
            return error_response(invalid("remind_at must be an ISO 8601 time with a zone."));
          if (b.contains("repeat") && !b["repeat"].is_null() && b["repeat"] != "NONE")
            return error_response(invalid("repeat must be \"NONE\"."));
          return respond(set_reminder(tx, caller, req.params[0], TaskReminder{*at, "NONE"}),
                         [](const TaskReminder& r) { return to_json(r); });
        }));
  r.add("DELETE", "/tasks/{}/reminder",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          return respond(delete_reminder(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

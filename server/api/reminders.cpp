/*
 * Routes for task reminders: listing the reminders due in a time range, and reading, setting and
 * deleting the single reminder of one task. Each handler checks its input, calls one domain
 * function and passes the Result to respond with a lambda that turns a success into JSON.
 */
#include "api/context.hpp"
#include "api/json.hpp"
#include "common/url.hpp"

namespace quorvia::server {

void add_reminder_routes(Router& r, Api& api) {
  r.add("GET", "/reminders", reads(api, [](Request& req, Tx& tx, const Caller& caller) {
          auto query = parse_query_strict(req.query);
          if (!query) return error_response(invalid("The query string isn't valid."));
          // Both from and to are required, and the loop treats them alike: slot 0 holds from and
          // slot 1 holds to.
          std::optional<TimePoint> bounds[2];
          const char* names[2] = {"from", "to"};
          for (int i = 0; i < 2; ++i) {
            if (auto v = query_value(*query, names[i])) bounds[i] = parse_iso8601(*v);
            // A missing bound and one that fails to parse both leave the slot empty, so they get
            // the same error.
            if (!bounds[i])
              return error_response(
                  invalid(std::string(names[i]) + " must be an ISO 8601 time with a zone."));
          }
          return respond(list_reminders(tx, caller, *bounds[0], *bounds[1]),
                         [](const std::vector<DueReminder>& list) {
                           json out = json::array();
                           for (const auto& d : list)
                             out.push_back({{"task_id", d.task_id},
                                            {"title", d.title},
                                            {"remind_at", format_iso8601(d.remind_at)}});
                           return out;
                         });
        }));
  r.add("GET", "/tasks/{task}/reminder", reads(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(get_reminder(tx, caller, req.params[0]),
                         [](const std::optional<TaskReminder>& r) {
                           // A task with no reminder answers with a JSON null body, not an error.
                           return r ? to_json(*r) : JsonText{"null"};
                         });
        }));
  r.add("POST", "/tasks/{task}/reminder",
        writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          std::optional<TimePoint> at;
          // A remind_at that isn't a string leaves at empty, so it is refused with the same
          // message as a badly written time.
          if (b.contains("remind_at") && b["remind_at"].is_string())
            at = parse_iso8601(b["remind_at"].get_ref<const std::string&>());
          if (!at)
            return error_response(invalid("remind_at must be an ISO 8601 time with a zone."));
          // Repeating reminders aren't taken: repeat may be absent, null or "NONE", and the
          // reminder is always stored with "NONE".
          if (b.contains("repeat") && !b["repeat"].is_null() && b["repeat"] != "NONE")
            return error_response(invalid("repeat must be \"NONE\"."));
          return respond(set_reminder(tx, caller, req.params[0], TaskReminder{*at, "NONE"}),
                         [](const TaskReminder& r) { return to_json(r); });
        }));
  r.add("DELETE", "/tasks/{task}/reminder",
        writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(delete_reminder(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

/*
 * Routes for a task's steps: adding a titled step, changing one field of a step, and deleting a
 * step. Each route takes the task id from the path, and the step id too for the last two, and
 * calls add_step, change_step or delete_step.
 */
#include "api/context.hpp"
#include "api/json.hpp"

namespace quorvia::server {

void add_step_routes(Router& r, Api& api) {
  r.add("POST", "/tasks/{task}/steps",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          // A body with no title passes JSON null to title_field, so a missing title is judged the
          // same way as a null one; titles may be up to 200 characters.
          auto title = title_field(body->value("title", json()), "title", "Step", 200);
          if (!title) return error_response(title.error());
          return respond(
              add_step(tx, caller, req.params[0], title.value(), api.now()),
              [](const TaskStep& s) { return to_json(s); }, 201);
        }));
  r.add("PATCH", "/tasks/{task}/steps/{}",
        writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          // Exactly one key per request, for example {"done": true} or {"title": "Buy milk"}; an
          // empty object or two keys are refused.
          if (b.size() != 1) return error_response(invalid("Send exactly one field to change."));
          StepChange change;
          if (b.contains("done")) {
            auto v = bool_field(b["done"], "done");
            if (!v) return error_response(v.error());
            change.done = v.value();
          } else if (b.contains("title")) {
            auto v = title_field(b["title"], "title", "Step", 200);
            if (!v) return error_response(v.error());
            change.title = v.value();
          } else {
            // With exactly one key present, begin() is that key, so the message names the unknown
            // field.
            return error_response(invalid("Unknown field: " + b.begin().key() + "."));
          }
          return respond(change_step(tx, caller, req.params[0], req.params[1], change),
                         [](const TaskStep& s) { return to_json(s); });
        }));
  r.add("DELETE", "/tasks/{task}/steps/{}",
        writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(delete_step(tx, caller, req.params[0], req.params[1]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

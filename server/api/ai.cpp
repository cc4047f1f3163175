#include "api/context.hpp"
#include "api/json.hpp"
#include "domain/tasks.hpp"

namespace quorvia::server {

void add_ai_routes(Router& r, Api& api) {
  r.add("GET", "/tasks/ai/status", reads(api, [&api](Request&, Tx&, const Caller&) {
          return json_response(200, json{{"configured", api.ai.configured()}});
        }));
  r.add("POST", "/tasks/{}/breakdown", [&api](Request& req) {
    std::optional<Task> task;
    Response refused = api.read(req, [&](Tx& tx, const Caller& caller) {
      task = tx.find_task(caller.user.id, req.params[0]);
      return task ? ok_response() : error_response(not_found("Task not found."));
    });
    if (!task) return refused;
    // The provider may take its full time limit: no transaction stays open meanwhile.
    auto steps = api.ai.break_down(task->title, task->note);
    if (!steps) return error_response(steps.error());
    return api.write(req, [&](Tx& tx, const Caller& caller) {
      auto added = add_ai_steps(tx, caller, task->id, steps.value(), api.now());
      return respond(added, [](const std::vector<TaskStep>& list) {
        std::string text = "{\"steps\":[";
        for (size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + to_json(list[i]).text;
        return JsonText{text + "]}"};
      });
    });
  });
}

}  // namespace quorvia::server

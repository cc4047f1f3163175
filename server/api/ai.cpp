/*
 * Serves two routes: one tells whether an AI provider is set up, the other asks it to break a task
 * into steps and saves them. The breakdown goes through a read transaction that finds the task,
 * then a per-user turn and a rate limit, then the provider call outside any transaction, and last
 * a write transaction that adds the steps.
 */
#include "api/context.hpp"
#include "api/json.hpp"
#include "domain/tasks.hpp"

namespace quorvia::server {

void add_ai_routes(Router& r, Api& api) {
  r.add("GET", "/tasks/ai/status", reads(api, [&api](Request&, Tx&, const Caller&) {
          return json_response(200, json{{"configured", api.ai.configured()}});
        }));
  r.add(
      "POST", "/tasks/{task}/breakdown",
      [&api](Request& req) {
        std::optional<Task> task;
        std::optional<Id> user;
        Response refused = api.read(req, [&](Tx& tx, const Caller& caller) {
          // A repeat of an answered request gets that answer without asking the provider again.
          if (auto kept = api.kept_answer(tx, req, caller)) return *kept;
          user = caller.user.id;
          task = tx.find_task(caller.user.id, req.params[0]);
          return task ? ok_response() : error_response(not_found("Task not found."));
        });
        if (!task) return refused;
        // The turn is held until this handler returns, so a second breakdown by the same user
        // while the provider is still answering gets 429.
        auto turn = api.take_turn("ai", *user);
        if (!turn)
          return error_response(
              {ErrorKind::too_many, "A breakdown is already running. Wait for it to finish."});
        // Taken after the turn, so a request refused for a running breakdown does not use up one
        // of the minute's attempts.
        if (!api.count_attempt(api.ai_breakdowns, std::to_string(*user)))
          return error_response(
              {ErrorKind::too_many, "Too many breakdowns. Wait a minute and try again."});
        // The provider may take its full time limit: no transaction stays open meanwhile.
        auto steps = api.ai.break_down(task->title, task->note);
        if (!steps) return error_response(steps.error());
        return api.write(req, [&](Tx& tx, const Caller& caller) {
          auto added = add_ai_steps(tx, caller, task->id, steps.value(), api.now());
          return respond(added, [](const std::vector<TaskStep>& list) {
            std::string text = "{\"steps\":[";
            // Each step's JSON is joined with commas: two steps give {"steps":[a,b]}.
            for (size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + to_json(list[i]).text;
            return JsonText{text + "]}"};
          });
        });
      },
      Router::Runs::on_slow_pool);
}

}  // namespace quorvia::server

#include "api/context.hpp"

namespace quorvia::server {

// AI breakdown needs a provider this server isn't configured with yet.
void add_ai_routes(Router& r, Api& api) {
  r.add("GET", "/tasks/ai/status", reads(api, [](Request&, Tx&, const Caller&) {
          return json_response(200, json{{"configured", false}});
        }));
  r.add("POST", "/tasks/{}/breakdown", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          if (!tx.find_task(caller.user.id, req.params[0]))
            return error_response(not_found("Task not found."));
          return error_response(
              {ErrorKind::unavailable, "AI breakdown isn't set up on this server."});
        }));
}

}  // namespace quorvia::server

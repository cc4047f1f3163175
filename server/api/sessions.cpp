/*
 * Lists the caller's sessions and revokes a session by the id given in the path. The list passes
 * caller.session_id to to_json so the session making the request can be marked.
 */
#include "api/context.hpp"
#include "api/json.hpp"

namespace quorvia::server {

void add_session_routes(Router& r, Api& api) {
  r.add("GET", "/auth/sessions", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          json out = json::array();
          for (const auto& s : list_sessions(tx, caller))
            out.push_back(to_json(s, caller.session_id));
          return json_response(200, out);
        }));
  // Revoking one's own session is allowed: it signs this device out.
  r.add("DELETE", "/auth/sessions/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          // req.params[0] is the text matched by the unnamed {} segment of the path.
          return respond(revoke_session(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server

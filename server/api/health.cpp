#include "api/context.hpp"

namespace quorvia::server {

void add_health_routes(Router& r, Api&) {
  r.add(
      "GET", "/health",
      [](Request&) {
        return json_response(200, json{{"status", "ok"}});
      },
      Router::Runs::on_network_thread);
}

}  // namespace quorvia::server

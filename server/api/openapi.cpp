/*
 * Serves the API's OpenAPI description as the body of GET /openapi.json.
 */
#include "api/context.hpp"

namespace quorvia::server {

void add_openapi_routes(Router& r, Api&) {
  r.add("GET", "/openapi.json", [](Request&) {
    Response res;
    res.body = std::string(openapi_document());
    return res;
  });
}

}  // namespace quorvia::server

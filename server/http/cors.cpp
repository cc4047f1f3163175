/*
 * Decides from an allow-list whether a request's Origin may read the answer, and adds the matching
 * cross-origin headers. is_preflight picks out OPTIONS requests that name
 * Access-Control-Request-Method; preflight answers those whole. decorate adds headers to any other
 * answer. Both go through allows, so one list governs both paths.
 */
#include "http/cors.hpp"

namespace quorvia::server {

bool Cors::allows(std::string_view origin) const {
  // A request without an Origin header gets "" from header(), so it is refused even when the list
  // holds "*".
  if (origin.empty()) return false;
  for (const auto& a : allowed_)
    if (a == "*" || iequals(a, origin)) return true;
  return false;
}

void Cors::decorate(const Request& req, Response& res) const {
  auto origin = req.header("Origin");
  if (!allows(origin)) return;
  // Echoes the caller's own origin rather than "*", so one answer only ever names one site.
  res.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  res.headers.emplace_back("Vary", "Origin");
  res.headers.emplace_back("Access-Control-Expose-Headers", "Idempotent-Replayed, Retry-After");
}

bool Cors::is_preflight(const Request& req) const {
  return req.method == "OPTIONS" && !req.header("Access-Control-Request-Method").empty();
}

Response Cors::preflight(const Request& req) const {
  Response res;
  res.status = 204;
  res.content_type.clear();
  auto origin = req.header("Origin");
  // Added before the check, so a refused preflight also tells caches its answer depends on Origin.
  res.headers.emplace_back("Vary", "Origin");
  // A refused origin still gets 204, just without any allow headers, so the browser blocks the
  // real request.
  if (!allows(origin)) return res;
  res.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
  res.headers.emplace_back("Access-Control-Allow-Headers",
                           "Authorization, Content-Type, Idempotency-Key");
  res.headers.emplace_back("Access-Control-Max-Age", "600");
  return res;
}

}  // namespace quorvia::server

/*
 * Serves GET /insights/estimates. Inside a read transaction from reads(), it turns the caller's
 * learned estimates into JSON with minutes and sample counts by type and by category, the day
 * capacity, and the usual day length.
 */
#include "domain/insights.hpp"
#include "api/context.hpp"

namespace quorvia::server {
namespace {

json estimate_json(const Estimate& e) { return {{"minutes", e.minutes}, {"samples", e.samples}}; }

json estimates_json(const Estimates& e) {
  json by_type = json::object();
  for (const auto& [type, est] : e.by_type) by_type[type] = estimate_json(est);
  json by_category = json::object();
  // Category ids become string keys, because JSON object keys are text.
  for (const auto& [id, est] : e.by_category) by_category[std::to_string(id)] = estimate_json(est);
  // This stays null when there is no usual day length.
  json usual = nullptr;
  if (e.usual_day_minutes) usual = *e.usual_day_minutes;
  return {{"by_type", std::move(by_type)},
          {"by_category", std::move(by_category)},
          {"day_capacity", e.day_capacity},
          {"usual_day_minutes", std::move(usual)}};
}

}  // namespace

void add_insight_routes(Router& r, Api& api) {
  r.add("GET", "/insights/estimates", reads(api, [&api](Request&, Tx& tx, const Caller& caller) {
          return json_response(200, estimates_json(learned_estimates(tx, caller.user, api.now())));
        }));
}

}  // namespace quorvia::server

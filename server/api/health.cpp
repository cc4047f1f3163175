#include <future>
#include <memory>
#include <thread>

#include "api/context.hpp"

namespace quorvia::server {

namespace {

Response not_ready(const std::string& why) {
  Response r = json_response(503, json{{"status", "unavailable"}, {"reason", why}});
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

}  // namespace

bool Api::database_answers(std::chrono::milliseconds limit) {
  // The probe runs on a thread of its own so that a database that hangs costs the caller only
  // the limit; while one probe hangs, no second one is started.
  auto probe = [this] {
    std::lock_guard lock(turns_m_);
    if (probe_ && probe_->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return probe_;
    auto done = std::make_shared<std::promise<bool>>();
    probe_ = std::make_shared<std::shared_future<bool>>(done->get_future().share());
    std::thread([this, done] {
      try {
        store.transact(Store::Mode::read, [](Tx& tx) {
          tx.count_users();
          return true;
        });
        done->set_value(true);
      } catch (const std::exception&) {
        done->set_value(false);
      }
    }).detach();
    return probe_;
  }();
  return probe->wait_for(limit) == std::future_status::ready && probe->get();
}

void add_health_routes(Router& r, Api& api) {
  // Liveness: the process answers. Cheap, and never touches the database.
  r.add(
      "GET", "/health",
      [](Request&) {
        return json_response(200, json{{"status", "ok"}});
      },
      Router::Runs::on_network_thread);
  // Readiness, for load balancers: the database answers within a second and requests are not
  // piling up.
  r.add(
      "GET", "/ready",
      [&api](Request&) {
        if (api.saturated && api.saturated()) return not_ready("busy");
        if (!api.database_answers(std::chrono::seconds(1))) return not_ready("database");
        return json_response(200, json{{"status", "ok"}});
      },
      Router::Runs::on_probe_thread);
}

}  // namespace quorvia::server

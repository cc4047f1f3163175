// Each route's JSON body (and query) through the api layer, on a SQLite store in memory (a file
// on tmpfs), signed in as one user. An answer is never a 500, is JSON, and agrees with the API
// description. The first input byte picks the route; a first line starting with '?' is the query.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../openapi_check.hpp"
#include "api/context.hpp"
#include "domain/accounts.hpp"
#include "store/store.hpp"

using namespace quorvia::server;

namespace {

struct World {
  std::string path = "/dev/shm/quorvia-fuzz-" + std::to_string(getpid()) + ".db";
  std::unique_ptr<Store> store;
  std::unique_ptr<Api> api;
  Router router;
  std::vector<Router::Entry> routes;
  std::string token;

  World() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    store = open_store("sqlite:" + path, {.connections = 1});
    api = std::make_unique<Api>(
        *store, [] { return quorvia::TimePoint(std::chrono::hours(500'000)); },
        ApiOptions{.login_attempts = 0});
    add_all_routes(router, *api);
    auto user = store->write([&](Tx& tx) {
      return add_user(tx, "ada@example.com", "Ada", "correct horse", api->now());
    });
    if (!user) std::abort();
    Request login{.method = "POST",
                  .path = "/auth/login-password",
                  .body = R"({"email":"ada@example.com","password":"correct horse"})",
                  .client_address = "127.0.0.1"};
    auto res = (*router.match("POST", login.path).handler)(login);
    token = nlohmann::json::parse(res.body).at("access_token");
    // Password hashing costs a tenth of a second a call: those routes would slow every run
    // without reaching any parsing the others do not.
    for (const auto& e : router.routes())
      if (e.pattern != "/auth/login-password" && e.pattern != "/auth/set-password")
        routes.push_back(e);
  }
  ~World() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  if (size == 0) return 0;
  const auto& route = w.routes[data[0] % w.routes.size()];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  Request req;
  req.method = route.method;
  req.client_address = "127.0.0.1";
  req.headers = {{"Authorization", "Bearer " + w.token}, {"Content-Type", "application/json"}};
  if (!rest.empty() && rest.front() == '?') {
    auto nl = rest.find('\n');
    req.query = std::string(rest.substr(1, nl == std::string_view::npos ? nl : nl - 1));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  req.body = std::string(rest);
  // Ids 1 and 2 exist once the inputs have made a few things.
  std::string path;
  for (auto seg : split_path(route.pattern))
    path += "/" + (seg.front() == '{' ? std::to_string(1 + data[0] / 128) : std::string(seg));
  req.path = path;
  auto m = w.router.match(req.method, req.path);
  if (m.outcome != Router::Outcome::found) std::abort();
  req.params = m.params;
  req.task_uid = m.task_uid;
  req.task_uid_at = m.task_uid_at;
  Response res = (*m.handler)(req);
  if (res.status >= 500 && res.status != 502 && res.status != 503) {
    std::fprintf(stderr, "%s %s answered %d: %s\n", req.method.c_str(), path.c_str(), res.status,
                 res.body.c_str());
    std::abort();
  }
  if (auto wrong = testing::openapi_disagreement(
          req.method, "/api" + path + (req.query.empty() ? "" : "?" + req.query), res.status,
          res.content_type, res.body)) {
    std::fprintf(stderr, "%s\n", wrong->c_str());
    std::abort();
  }
  return 0;
}

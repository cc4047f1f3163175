// Two real service processes over one database (SQLite, or PostgreSQL when QUORVIA_TEST_DB names
// one): nothing a request relies on may live in one process's memory only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "domain/accounts.hpp"
#include "service_process.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = open_store(db.url(), {.connections = 1});
    store->write(
        [&](Tx& tx) { return add_user(tx, "ada@example.com", "", "correct horse", now()); });
    store->write([&](Tx& tx) { return add_user(tx, "bob@example.com", "", "battery", now()); });
    a.emplace(db.url());
    b.emplace(db.url());
  }
  std::string login(ServiceProcess& p, const std::string& email, const std::string& password) {
    auto r =
        p.call("POST", "/api/auth/login-password", "", {{"email", email}, {"password", password}});
    return r.status == 200 ? r.json["access_token"].get<std::string>() : "";
  }

  TempDir dir;
  TestDatabase db{dir.path, test_postgres_server()};
  std::optional<ServiceProcess> a, b;
};

TEST_F(TwoProcesses, WrongGuessesAlternatingBetweenThemStopAtTheLimit) {
  auto guess = [&](ServiceProcess& p) {
    return p.call("POST", "/api/auth/login-password", "",
                  {{"email", "ada@example.com"}, {"password", "wrong"}});
  };
  for (int i = 0; i < 10; ++i) ASSERT_EQ(guess(i % 2 ? *b : *a).status, 400) << i;
  auto eleventh = guess(*a);
  EXPECT_EQ(eleventh.status, 429);
  EXPECT_EQ(guess(*b).status, 429);
}

TEST_F(TwoProcesses, OneChangePerKeyAndEachSeesTheOthersChangesAtOnce) {
  std::string token = login(*a, "ada@example.com", "correct horse");
  ASSERT_FALSE(token.empty());
  const std::string week = "/api/tasks/week?start=2026-12-12";
  // Both have the week in their cache before it changes.
  ASSERT_EQ(a->call("GET", week, token).status, 200);
  ASSERT_EQ(b->call("GET", week, token).status, 200);

  std::vector<HttpResult> answers(20);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      answers[i] =
          (i % 2 ? *b : *a)
              .call("POST", "/api/tasks", token, {{"title", "once"}, {"day", "2026-12-16"}},
                    {{"Idempotency-Key", "one-key"}});
    });
  go = true;
  for (auto& t : threads) t.join();
  std::optional<int64_t> id;
  for (const auto& r : answers) {
    ASSERT_TRUE(r.status == 201 || r.status == 409) << r.status << " " << r.body;
    if (r.status != 201) continue;
    if (!id) id = r.json["id"].get<int64_t>();
    EXPECT_EQ(r.json["id"], *id);
  }
  ASSERT_TRUE(id);
  for (auto* p : {&*a, &*b}) {
    auto days = p->call("GET", week, token).json["days"];
    EXPECT_EQ(days[4]["regular"].size(), 1u) << days.dump();
  }

  // A change through one is in the other's next answer.
  ASSERT_EQ(
      a->call("PATCH", "/api/tasks/" + std::to_string(*id), token, {{"title", "renamed"}}).status,
      200);
  EXPECT_EQ(b->call("GET", week, token).json["days"][4]["regular"][0]["title"], "renamed");
}

}  // namespace
}  // namespace quorvia::server::testing

// Two real service processes over one database (SQLite, or PostgreSQL when QUORVIA_TEST_DB names
// one): nothing a request relies on may live in one process's memory only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "domain/accounts.hpp"
#include "fake_http.hpp"
#include "push/crypto.hpp"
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
    store->write(
        [&](Tx& tx) { return add_user(tx, "bob@example.com", "", "battery staple", now()); });
    // One signing key, as instances behind one address share; pushes may go to loopback, where
    // the fake push service listens.
    std::vector<std::string> flags = {"--push-allow-loopback", "--vapid-key-file",
                                      (dir.path / "vapid.key").string()};
    a.emplace(db.url(), flags);
    b.emplace(db.url(), flags);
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

// Both processes run their reminder schedulers on the one database: each due reminder reaches
// its owner's browser once, whichever process claims it.
TEST_F(TwoProcesses, EachDueReminderIsPushedOnceToItsOwner) {
  FakeHttp push_service([](const FakeRequest&) {
    FakeAnswer created;
    created.status = 201;
    return created;
  });
  struct Browser {
    push::KeyPair keys = push::generate_key_pair();
    std::string auth = random_bytes(16);
  } ada_browser, bob_browser;
  const std::string ada = login(*a, "ada@example.com", "correct horse");
  const std::string bob = login(*b, "bob@example.com", "battery staple");
  ASSERT_FALSE(ada.empty());
  ASSERT_FALSE(bob.empty());
  auto subscribe = [&](ServiceProcess& p, const std::string& token, const Browser& browser,
                       const std::string& path) {
    auto r = p.call("POST", "/api/push/subscribe", token,
                    {{"endpoint", push_service.url(path)},
                     {"p256dh", base64url_encode(browser.keys.public_key)},
                     {"auth", base64url_encode(browser.auth)}});
    ASSERT_EQ(r.status, 201) << r.body;
  };
  subscribe(*a, ada, ada_browser, "/ada");
  subscribe(*b, bob, bob_browser, "/bob");

  // Due a moment ago, so the next poll of either scheduler finds them; made through both.
  const std::string due = format_iso8601(now() - std::chrono::seconds(1));
  std::map<std::string, int> expected;  // "/endpoint title" → 1
  auto remind = [&](ServiceProcess& p, const std::string& token, const std::string& owner,
                    const std::string& title) {
    auto t = p.call("POST", "/api/tasks", token, {{"title", title}});
    ASSERT_EQ(t.status, 201) << t.body;
    auto r =
        p.call("POST", "/api/tasks/" + std::to_string(t.json["id"].get<int64_t>()) + "/reminder",
               token, {{"remind_at", due}});
    ASSERT_EQ(r.status, 200) << r.body;
    expected["/" + owner + " " + title] = 1;
  };
  for (int i = 0; i < 12; ++i) remind(i % 2 ? *b : *a, ada, "ada", "ada " + std::to_string(i));
  remind(*a, bob, "bob", "bob's only one");

  auto delivered = [&] {
    std::map<std::string, int> got;
    for (const auto& r : push_service.seen()) {
      const Browser& browser = r.target == "/ada" ? ada_browser : bob_browser;
      auto plain = push::decrypt_aes128gcm(r.body, browser.keys, browser.auth);
      EXPECT_TRUE(plain) << r.target;  // sealed for its owner's browser only
      if (plain) ++got[r.target + " " + nlohmann::json::parse(*plain)["body"].get<std::string>()];
    }
    return got;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (push_service.requests() < static_cast<int>(expected.size()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Two more polls of each scheduler: a second copy would have been sent by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(delivered(), expected);
}

// Finishing and skipping one routine's copy at once through both processes never leaves two
// open copies: one request wins, the rest find the copy finished or gone.
TEST_F(TwoProcesses, ConcurrentFinishesAndSkipsLeaveOneOpenCopy) {
  std::string token = login(*a, "ada@example.com", "correct horse");
  std::string bob = login(*b, "bob@example.com", "battery staple");
  ASSERT_FALSE(token.empty());
  const std::string today = format_day_key(utc_day(now()));
  const nlohmann::json daily = {{"kind", "DAYS"}, {"every", 1}};
  auto made =
      a->call("POST", "/api/tasks", token, {{"title", "meds"}, {"day", today}, {"repeat", daily}});
  ASSERT_EQ(made.status, 201) << made.body;
  // Bob's routine stays as it is.
  ASSERT_EQ(
      b->call("POST", "/api/tasks", bob, {{"title", "walk"}, {"day", today}, {"repeat", daily}})
          .status,
      201);
  std::string copy = "/api/tasks/" + made.json["uid"].get<std::string>();

  for (int round = 0; round < 3; ++round) {
    std::vector<HttpResult> answers(12);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        answers[i] = (i % 2 ? *b : *a).call("POST", copy + (i % 3 ? "/complete" : "/skip"), token);
      });
    go = true;
    for (auto& t : threads) t.join();
    for (const auto& r : answers) ASSERT_TRUE(r.status == 200 || r.status == 404) << r.body;

    int open = 0;
    std::string open_uid;
    auto week = a->call("GET", "/api/tasks/week?start=" + today, token);
    for (const auto& d : week.json["days"])
      for (const auto& t : d["regular"])
        if (t["routine_id"] == made.json["routine_id"] && t["status"] != "DONE") {
          ++open;
          open_uid = t["uid"];
        }
    ASSERT_EQ(open, 1) << "round " << round << ": " << week.body;
    // The next round races on the copy that is open now.
    copy = "/api/tasks/" + open_uid;
  }
  auto bobs_week = b->call("GET", "/api/tasks/week?start=" + today, bob);
  int bobs = 0;
  for (const auto& d : bobs_week.json["days"]) bobs += static_cast<int>(d["regular"].size());
  EXPECT_EQ(bobs, 1) << bobs_week.body;
}

}  // namespace
}  // namespace quorvia::server::testing

// Losing the primary: a service process on a primary and a synchronous standby (both named in
// its database URL) keeps every write it acknowledged when the primary dies and the standby is
// promoted, answers 503 (never 500) in between, and takes writes again soon after, without a
// restart. scripts/suites/16-failover starts the pair and names it in QUORVIA_FAILOVER
// ("URL FOLDER", as scripts/pg-test-cluster start-pair prints); without it this is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "domain/accounts.hpp"
#include "service_process.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Failover, AcknowledgedWritesSurviveThePromotionOfTheStandby) {
  const char* pair = std::getenv("QUORVIA_FAILOVER");
  if (!pair || !*pair) GTEST_SKIP() << "QUORVIA_FAILOVER names no primary and standby";
  std::string url, folder;
  std::istringstream(pair) >> url >> folder;
  auto cluster = [&](const std::string& what) {
    std::string cmd =
        std::string(QUORVIA_SOURCE_DIR) + "/scripts/pg-test-cluster " + what + " " + folder;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };

  Id user = 0;
  {
    auto store = open_store(url, {.connections = 1});
    user = store
               ->write([&](Tx& tx) {
                 return add_user(tx, "ada@example.com", "", "correct horse", quorvia::now());
               })
               .value()
               .id;
  }
  ServiceProcess service(url);
  auto login = service.call("POST", "/api/auth/login-password", "",
                            {{"email", "ada@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.json["access_token"];

  // Writers: each write is sent with its own key and sent again with that key until it is
  // acknowledged, as a client does.
  std::mutex m;
  std::set<std::string> acknowledged;
  std::map<int, int> statuses;  // of every answer; 0: no answer (connection failed)
  std::atomic<bool> stop{false};
  std::atomic<int64_t> promoted_at{0}, first_ack_after{0};
  auto since_epoch = [] { return Clock::now().time_since_epoch().count(); };
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int n = 0; !stop; ++n) {
        std::string key = "w" + std::to_string(w) + "-" + std::to_string(n);
        for (;;) {
          int status = 0;
          try {
            status =
                service
                    .call("POST", "/api/tasks", token, {{"title", key}}, {{"Idempotency-Key", key}})
                    .status;
          } catch (const std::exception&) {
          }
          std::lock_guard lock(m);
          ++statuses[status];
          if (status == 201) {
            acknowledged.insert(key);
            if (promoted_at && !first_ack_after) first_ack_after = since_epoch();
            break;
          }
          if (stop) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });

  auto acked = [&] {
    std::lock_guard lock(m);
    return acknowledged.size();
  };
  auto wait_for = [&](auto&& ok, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!ok() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ok();
  };
  ASSERT_TRUE(wait_for([&] { return acked() >= 40; }, std::chrono::seconds(20)));
  size_t before = acked();
  cluster("kill-primary");
  // No primary for a moment: requests in the gap are refused, not hung or failed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  cluster("promote");
  promoted_at = since_epoch();
  bool resumed = wait_for([&] { return first_ack_after != 0; }, std::chrono::seconds(10));
  wait_for([&] { return acked() >= before + 40; }, std::chrono::seconds(10));
  stop = true;
  for (auto& t : writers) t.join();
  ASSERT_TRUE(resumed) << "no write acknowledged within 10 s of the promotion";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::duration(first_ack_after - promoted_at));
  std::printf("first acknowledged write %lld ms after the promotion; %zu acknowledged\n",
              static_cast<long long>(ms.count()), acknowledged.size());

  EXPECT_EQ(statuses[500], 0) << "a request in the gap failed with 500";
  EXPECT_GT(acked(), before);
  // Every acknowledged write is on the new primary, once, retries included.
  auto store = open_store(url, {.connections = 1});
  auto tasks = store->read([&](Tx& tx) { return tx.list_inbox(user); });
  std::map<std::string, int> found;
  for (const auto& t : tasks) ++found[t.title];
  for (const auto& key : acknowledged) EXPECT_EQ(found[key], 1) << key;
  for (const auto& [title, count] : found) EXPECT_EQ(count, 1) << title << " landed more than once";
}

}  // namespace
}  // namespace quorvia::server::testing

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "domain/accounts.hpp"
#include "domain/rate_limit.hpp"
#include "domain/week.hpp"
#include "test_server.hpp"

namespace quorvia::server {
namespace {

TEST(Week, StartContainingEveryWeekday) {
  DayNumber thursday = *parse_day_key("2026-12-31");
  ASSERT_EQ(weekday(thursday), 4);
  for (int start = 0; start < 7; ++start) {
    for (int offset = -10; offset <= 10; ++offset) {
      DayNumber day = thursday + offset;
      DayNumber first = week_start_containing(day, start);
      EXPECT_EQ(weekday(first), start);
      EXPECT_LE(first, day);
      EXPECT_GT(first + 7, day);
    }
  }
}

// Limits count in the database: these run on SQLite, and on PostgreSQL when QUORVIA_TEST_DB
// names one.
class RateLimit : public ::testing::Test {
 protected:
  bool count(const AttemptLimiter& limiter, const std::string& key, TimePoint at) {
    bool counted = false;
    store->transact(Store::Mode::write,
                    [&](Tx& tx) { return counted = limiter.try_count(tx, key, at); });
    return counted;
  }
  // Like a sign-in: a refused attempt rolls its transaction back.
  std::optional<Error> login(LoginLimits limits, const std::string& email,
                             const std::string& address) {
    std::optional<Error> refused;
    store->transact(Store::Mode::write, [&](Tx& tx) {
      refused = count_login_attempt(tx, limits, email, address, t0);
      return !refused;
    });
    return refused;
  }
  testing::TempDir dir;
  testing::TestDatabase db{dir.path, testing::test_postgres_server()};
  std::unique_ptr<Store> store = open_store(db.url(), {.connections = 2});
  TimePoint t0 = TimePoint(std::chrono::milliseconds(1'000'000'000'000));
};

TEST_F(RateLimit, SlidingWindowPerKeyCountsBeforeTheCheckRuns) {
  AttemptLimiter limiter("test", 2, std::chrono::minutes(15));
  AttemptLimiter other_scope("other", 1, std::chrono::minutes(15));
  EXPECT_TRUE(count(limiter, "a", t0));
  EXPECT_TRUE(count(limiter, "a", t0 + std::chrono::minutes(10)));
  EXPECT_FALSE(count(limiter, "a", t0 + std::chrono::minutes(10)));
  EXPECT_TRUE(count(limiter, "b", t0));
  EXPECT_TRUE(count(other_scope, "a", t0)) << "each limit counts its own attempts";
  // The first attempt leaves the window; a refused attempt was not counted.
  EXPECT_TRUE(count(limiter, "a", t0 + std::chrono::minutes(15)));
  EXPECT_FALSE(count(limiter, "a", t0 + std::chrono::minutes(15)));
  store->transact(Store::Mode::write, [&](Tx& tx) {
    limiter.take_back(tx, "a");
    return true;
  });
  EXPECT_TRUE(count(limiter, "a", t0 + std::chrono::minutes(15)));
  AttemptLimiter off("off", 0, std::chrono::minutes(15));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(count(off, "a", t0));

  // Purged once expired, and only then.
  purge_attempts(*store, t0 + std::chrono::minutes(20));
  EXPECT_FALSE(count(limiter, "a", t0 + std::chrono::minutes(20)));
  purge_attempts(*store, t0 + std::chrono::minutes(40));
  EXPECT_TRUE(count(limiter, "a", t0 + std::chrono::minutes(40)));
}

// Two stores on one database stand for two service processes; guesses sent at once through
// both never get past the limit.
TEST_F(RateLimit, ConcurrentAttemptsInTwoProcessesStopAtTheLimit) {
  AttemptLimiter limiter("test", 10, std::chrono::minutes(15));
  auto other = open_store(db.url(), {.connections = 4});
  std::atomic<int> counted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      Store& st = i % 2 ? *other : *store;
      for (int n = 0; n < 5; ++n)
        st.transact(Store::Mode::write, [&](Tx& tx) {
          if (limiter.try_count(tx, "k", t0)) ++counted;
          return true;
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counted, 10);
}

TEST_F(RateLimit, SignInsAreLimitedPerEmailAtAnAddressAndPerAddress) {
  AttemptLimiter by_account("account", 3, std::chrono::minutes(15));
  AttemptLimiter by_address("address", 5, std::chrono::minutes(15));
  LoginLimits limits{by_account, by_address};
  // A stranger elsewhere uses up the owner's email there, and only there.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(login(limits, "ada@example.com", "203.0.113.9"));
  EXPECT_TRUE(login(limits, " ADA@example.com", "203.0.113.9"));
  EXPECT_FALSE(login(limits, "ada@example.com", "198.51.100.4"));
  // One address cannot go on through other emails.
  EXPECT_FALSE(login(limits, "bob@example.com", "203.0.113.9"));
  EXPECT_FALSE(login(limits, "cy@example.com", "203.0.113.9"));
  auto refused = login(limits, "di@example.com", "203.0.113.9");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ErrorKind::too_many);
  // A successful sign-in takes its attempt back.
  store->transact(Store::Mode::write, [&](Tx& tx) {
    forgive_login_attempt(tx, limits, "ada@example.com", "198.51.100.4");
    return true;
  });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(login(limits, "ada@example.com", "198.51.100.4"));
}

}  // namespace
}  // namespace quorvia::server

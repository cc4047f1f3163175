#include <gtest/gtest.h>

#include "domain/accounts.hpp"
#include "domain/rate_limit.hpp"
#include "domain/week.hpp"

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

TEST(RateLimit, SlidingWindowPerKeyCountsBeforeTheCheckRuns) {
  AttemptLimiter limiter(2, std::chrono::minutes(15));
  TimePoint t0 = TimePoint(std::chrono::milliseconds(1'000'000'000'000));
  EXPECT_TRUE(limiter.try_count("a", t0));
  EXPECT_TRUE(limiter.try_count("a", t0 + std::chrono::minutes(10)));
  EXPECT_FALSE(limiter.try_count("a", t0 + std::chrono::minutes(10)));
  EXPECT_TRUE(limiter.try_count("b", t0));
  // The first attempt leaves the window; a refused attempt was not counted.
  EXPECT_TRUE(limiter.try_count("a", t0 + std::chrono::minutes(15)));
  EXPECT_FALSE(limiter.try_count("a", t0 + std::chrono::minutes(15)));
  limiter.take_back("a");
  EXPECT_TRUE(limiter.try_count("a", t0 + std::chrono::minutes(15)));
  AttemptLimiter off(0, std::chrono::minutes(15));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(off.try_count("a", t0));
}

TEST(RateLimit, SignInsAreLimitedPerEmailAtAnAddressAndPerAddress) {
  AttemptLimiter by_account(3, std::chrono::minutes(15)), by_address(5, std::chrono::minutes(15));
  LoginLimits limits{by_account, by_address};
  TimePoint t0 = TimePoint(std::chrono::milliseconds(1'000'000'000'000));
  // A stranger elsewhere uses up the owner's email there, and only there.
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(count_login_attempt(limits, "ada@example.com", "203.0.113.9", t0));
  EXPECT_TRUE(count_login_attempt(limits, " ADA@example.com", "203.0.113.9", t0));
  EXPECT_FALSE(count_login_attempt(limits, "ada@example.com", "198.51.100.4", t0));
  // One address cannot go on through other emails.
  EXPECT_FALSE(count_login_attempt(limits, "bob@example.com", "203.0.113.9", t0));
  EXPECT_FALSE(count_login_attempt(limits, "cy@example.com", "203.0.113.9", t0));
  auto refused = count_login_attempt(limits, "di@example.com", "203.0.113.9", t0);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ErrorKind::too_many);
  // A successful sign-in takes its attempt back.
  forgive_login_attempt(limits, "ada@example.com", "198.51.100.4");
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(count_login_attempt(limits, "ada@example.com", "198.51.100.4", t0));
}

}  // namespace
}  // namespace quorvia::server

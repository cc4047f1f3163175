#include <gtest/gtest.h>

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

TEST(RateLimit, SlidingWindowPerKey) {
  AttemptLimiter limiter(2, std::chrono::minutes(15));
  TimePoint t0 = TimePoint(std::chrono::milliseconds(1'000'000'000'000));
  limiter.record_failure("a", t0);
  EXPECT_FALSE(limiter.blocked("a", t0));
  limiter.record_failure("a", t0 + std::chrono::minutes(10));
  EXPECT_TRUE(limiter.blocked("a", t0 + std::chrono::minutes(10)));
  EXPECT_FALSE(limiter.blocked("b", t0));
  // The first failure leaves the window.
  EXPECT_FALSE(limiter.blocked("a", t0 + std::chrono::minutes(15)));
  AttemptLimiter off(0, std::chrono::minutes(15));
  for (int i = 0; i < 100; ++i) off.record_failure("a", t0);
  EXPECT_FALSE(off.blocked("a", t0));
}

}  // namespace
}  // namespace quorvia::server

// What the caller's own history says about their days: how many tasks they finish, how long
// each kind of task takes them. An empty history says nothing (no estimates, no usual day) and
// plans with the smallest capacity.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "domain/accounts.hpp"
#include "store/store.hpp"

namespace quorvia::server {

inline constexpr int kMinDayCapacity = 3;
inline constexpr int kMaxDayCapacity = 8;
// Capacity and the usual day look at this many of the most recent active days...
inline constexpr int kActiveDays = 14;
// ...within this window, which is also how far back estimates learn from.
inline constexpr auto kHistoryWindow = std::chrono::days(60);
// A learned value needs this many samples (tasks for estimates, active days for the usual day).
inline constexpr int kMinSamples = 3;

// The median number of tasks completed a day over the last active days, between 3 and 8.
int day_capacity(Tx& tx, const User& user, TimePoint now);

struct Estimate {
  int64_t minutes = 0;
  int samples = 0;
};
struct Estimates {
  std::map<std::string, Estimate> by_type;
  std::map<Id, Estimate> by_category;
  int day_capacity = kMinDayCapacity;
  // Median minutes worked on the last active work days; empty below kMinSamples days.
  std::optional<int64_t> usual_day_minutes;
};
Estimates learned_estimates(Tx& tx, const User& user, TimePoint now);

// The middle value (the mean of the two middle ones, rounded half up); values must not be empty.
int64_t median(std::vector<int64_t> values);

}  // namespace quorvia::server

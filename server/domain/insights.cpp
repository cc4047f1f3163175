/*
 * Learns from the caller's recent history: completion times become per-day counts for a day
 * capacity, and work spans become minutes per finished task and per day. Each figure is a median
 * over recent active days or over tasks, reported only when enough samples exist.
 */
#include "domain/insights.hpp"

#include <algorithm>
#include <unordered_map>

namespace quorvia::server {
namespace {

// Values of the most recent kActiveDays days, given per day.
std::vector<int64_t> recent_days(const std::map<DayNumber, int64_t>& per_day) {
  std::vector<int64_t> out;
  // Takes values from the newest day backward, skipping zero values, until kActiveDays values are
  // taken.
  for (auto it = per_day.rbegin(); it != per_day.rend() && out.size() < kActiveDays; ++it)
    if (it->second > 0) out.push_back(it->second);
  return out;
}

// Rounds to the nearest minute, half up: 89,999 ms gives 1, and 90,000 ms gives 2.
int64_t minutes_rounded(std::chrono::milliseconds ms) { return (ms.count() + 30'000) / 60'000; }

}  // namespace

int64_t median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  if (n % 2 == 1) return v[n / 2];
  // For an even count, this is the lower middle value plus half the gap, rounded up; for 3 and 4
  // that is 3 + (1 + 1) / 2 = 4.
  return v[n / 2 - 1] + (v[n / 2] - v[n / 2 - 1] + 1) / 2;
}

int day_capacity(Tx& tx, const User& user, TimePoint now) {
  std::map<DayNumber, int64_t> per_day;
  for (TimePoint done : tx.list_completions(user.id, now - kHistoryWindow))
    ++per_day[utc_day(done)];
  auto days = recent_days(per_day);
  if (days.empty()) return kMinDayCapacity;
  // Daily counts of 2, 5 and 9 give 5; counts of 1, 1 and 2 give 1, which is raised to 3.
  return static_cast<int>(
      std::clamp<int64_t>(median(std::move(days)), kMinDayCapacity, kMaxDayCapacity));
}

Estimates learned_estimates(Tx& tx, const User& user, TimePoint now) {
  const TimePoint since = now - kHistoryWindow;
  struct Worked {
    const TaskWorkSpan* task;  // the first span, for the task's fields
    std::chrono::milliseconds total{0};
  };
  std::unordered_map<Id, Worked> by_task;
  std::map<DayNumber, int64_t> worked_per_day;  // minutes, by the day work started
  std::vector<Id> order;
  const auto spans = tx.list_work_spans(user.id, since);
  for (const auto& s : spans) {
    auto len = std::chrono::duration_cast<std::chrono::milliseconds>(s.ended_at - s.started_at);
    // Every span that started inside the window counts toward its day, whatever the task's state.
    if (s.started_at >= since) worked_per_day[utc_day(s.started_at)] += len.count();
    if (s.status != "DONE" || !s.completed_at || *s.completed_at < since) continue;
    auto [it, fresh] = by_task.try_emplace(s.task_id, Worked{&s});
    if (fresh) order.push_back(s.task_id);
    it->second.total += len;
  }

  std::map<std::string, std::vector<int64_t>> type_minutes;
  std::map<Id, std::vector<int64_t>> category_minutes;
  for (Id id : order) {
    const auto& w = by_task.at(id);
    // Any recorded work counts, however short.
    int64_t minutes = std::max<int64_t>(1, minutes_rounded(w.total));
    type_minutes[w.task->type].push_back(minutes);
    if (w.task->category_id) category_minutes[*w.task->category_id].push_back(minutes);
  }

  Estimates out;
  for (auto& [type, v] : type_minutes)
    if (v.size() >= kMinSamples) out.by_type[type] = {median(v), static_cast<int>(v.size())};
  for (auto& [category, v] : category_minutes)
    if (v.size() >= kMinSamples)
      out.by_category[category] = {median(v), static_cast<int>(v.size())};
  out.day_capacity = day_capacity(tx, user, now);

  std::map<DayNumber, int64_t> day_minutes;
  for (auto [day, ms] : worked_per_day)
    day_minutes[day] = minutes_rounded(std::chrono::milliseconds(ms));
  auto days = recent_days(day_minutes);
  if (days.size() >= kMinSamples) out.usual_day_minutes = median(std::move(days));
  return out;
}

}  // namespace quorvia::server

#include "domain/rate_limit.hpp"

namespace quorvia::server {

void AttemptLimiter::prune(std::deque<TimePoint>& q, TimePoint now) const {
  while (!q.empty() && now - q.front() >= window_) q.pop_front();
}

bool AttemptLimiter::try_count(const std::string& key, TimePoint now) {
  if (max_ <= 0) return true;
  std::lock_guard lock(m_);
  // Keep memory bounded under a flood of distinct keys: drop whatever has expired.
  if (attempts_.size() > 100000) {
    for (auto it = attempts_.begin(); it != attempts_.end();) {
      prune(it->second, now);
      it = it->second.empty() ? attempts_.erase(it) : std::next(it);
    }
  }
  auto& q = attempts_[key];
  prune(q, now);
  if (static_cast<int>(q.size()) >= max_) return false;
  q.push_back(now);
  return true;
}

void AttemptLimiter::take_back(const std::string& key) {
  if (max_ <= 0) return;
  std::lock_guard lock(m_);
  auto it = attempts_.find(key);
  if (it == attempts_.end() || it->second.empty()) return;
  it->second.pop_back();
  if (it->second.empty()) attempts_.erase(it);
}

}  // namespace quorvia::server

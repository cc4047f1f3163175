#include "domain/rate_limit.hpp"

namespace quorvia::server {

void AttemptLimiter::prune(std::deque<TimePoint>& q, TimePoint now) const {
  while (!q.empty() && now - q.front() >= window_) q.pop_front();
}

bool AttemptLimiter::blocked(const std::string& key, TimePoint now) {
  if (max_ <= 0) return false;
  std::lock_guard lock(m_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  prune(it->second, now);
  return static_cast<int>(it->second.size()) >= max_;
}

void AttemptLimiter::record_failure(const std::string& key, TimePoint now) {
  if (max_ <= 0) return;
  std::lock_guard lock(m_);
  // Keep memory bounded under a flood of distinct keys: drop whatever has expired.
  if (failures_.size() > 100000) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
  }
  auto& q = failures_[key];
  prune(q, now);
  q.push_back(now);
}

}  // namespace quorvia::server

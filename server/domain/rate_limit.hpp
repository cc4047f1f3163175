#pragma once
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/time.hpp"

namespace quorvia::server {

// Counts failed attempts per key in a sliding window (in memory, per process).
class AttemptLimiter {
 public:
  AttemptLimiter(int max_attempts, std::chrono::milliseconds window)
      : max_(max_attempts), window_(window) {}
  bool blocked(const std::string& key, TimePoint now);
  void record_failure(const std::string& key, TimePoint now);

 private:
  void prune(std::deque<TimePoint>& q, TimePoint now) const;
  int max_;
  std::chrono::milliseconds window_;
  std::mutex m_;
  std::unordered_map<std::string, std::deque<TimePoint>> failures_;
};

}  // namespace quorvia::server

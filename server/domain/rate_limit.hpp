#pragma once
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/time.hpp"

namespace quorvia::server {

// Counts attempts per key in a sliding window (in memory, per process).
class AttemptLimiter {
 public:
  AttemptLimiter(int max_attempts, std::chrono::milliseconds window)
      : max_(max_attempts), window_(window) {}
  // Checks and counts in one step, so that concurrent attempts cannot all pass the check before
  // any of them is counted. False (and nothing counted) when the key has used up its window.
  bool try_count(const std::string& key, TimePoint now);
  // Takes back the latest counted attempt (one that turned out to be allowed to succeed).
  void take_back(const std::string& key);

 private:
  void prune(std::deque<TimePoint>& q, TimePoint now) const;
  int max_;
  std::chrono::milliseconds window_;
  std::mutex m_;
  std::unordered_map<std::string, std::deque<TimePoint>> attempts_;
};

}  // namespace quorvia::server

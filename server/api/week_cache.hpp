// Rendered week answers, reused while the user's board version hasn't moved. The version lives
// in the database and every write to the board moves it, so several processes sharing one
// database never serve each other stale weeks.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "store/records.hpp"

namespace quorvia::server {

class WeekCache {
 public:
  explicit WeekCache(size_t max_bytes = 32u << 20) : max_bytes_(max_bytes) {}

  std::optional<std::string> get(Id user, DayNumber start, int64_t version, DayNumber today) {
    std::lock_guard lock(m_);
    auto it = entries_.find({user, start});
    if (it == entries_.end() || it->second.first != std::pair{version, today}) return std::nullopt;
    return it->second.second;
  }

  void put(Id user, DayNumber start, int64_t version, DayNumber today, const std::string& body) {
    std::lock_guard lock(m_);
    auto& slot = entries_[{user, start}];
    bytes_ -= slot.second.size();
    if (bytes_ + body.size() > max_bytes_) {  // simple bound: start over when full
      entries_.clear();
      bytes_ = 0;
    }
    entries_[{user, start}] = {{version, today}, body};
    bytes_ += body.size();
  }

 private:
  size_t max_bytes_;
  size_t bytes_ = 0;
  std::mutex m_;
  // (version, today) and the answer.
  std::map<std::pair<Id, DayNumber>, std::pair<std::pair<int64_t, DayNumber>, std::string>>
      entries_;
};

}  // namespace quorvia::server

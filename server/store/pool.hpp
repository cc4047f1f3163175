// A bounded pool of database connections, shared by the store backends. Connections are opened
// lazily up to `max`; a request that finds them all in use waits for one to come back.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "store/store.hpp"

namespace quorvia::server {

template <class Conn>
class ConnectionPool {
 public:
  // wait: how long to wait for a free connection before StoreBusy; nullopt waits for ever.
  ConnectionPool(int max, std::function<std::unique_ptr<Conn>()> open,
                 std::optional<std::chrono::milliseconds> wait = std::nullopt)
      : max_(std::max(1, max)), open_(std::move(open)), wait_(wait) {}

  // Hands in a connection opened before the pool was used (e.g. the one that migrated).
  void adopt(std::unique_ptr<Conn> c) {
    std::lock_guard lock(m_);
    free_.push_back(std::move(c));
    ++created_;
  }

  std::unique_ptr<Conn> acquire() {
    std::unique_lock lock(m_);
    for (;;) {
      if (!free_.empty()) {
        auto c = std::move(free_.back());
        free_.pop_back();
        return c;
      }
      if (created_ < max_) {
        ++created_;
        lock.unlock();
        try {
          return open_();
        } catch (...) {
          std::lock_guard again(m_);
          --created_;
          cv_.notify_one();
          throw;
        }
      }
      if (!wait_) {
        cv_.wait(lock);
      } else if (cv_.wait_for(lock, *wait_) == std::cv_status::timeout && free_.empty() &&
                 created_ >= max_) {
        throw StoreBusy("every database connection stayed in use");
      }
    }
  }

  // A null connection (one closed because it broke) frees its place for a fresh one.
  void release(std::unique_ptr<Conn> c) {
    {
      std::lock_guard lock(m_);
      if (c)
        free_.push_back(std::move(c));
      else
        --created_;
    }
    cv_.notify_one();
  }

 private:
  const int max_;
  std::function<std::unique_ptr<Conn>()> open_;
  const std::optional<std::chrono::milliseconds> wait_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> free_;
  int created_ = 0;
};

}  // namespace quorvia::server

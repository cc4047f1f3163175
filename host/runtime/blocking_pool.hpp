// A small pool for blocking work (a sign-in run waits minutes on its browser). It grows a thread
// when every thread is busy, up to a cap, so one pending run never delays another.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvia::runtime {

class BlockingPool {
 public:
  explicit BlockingPool(size_t max_threads = 32);
  ~BlockingPool();  // runs what is queued, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues one job. An exception escaping the job is swallowed: callers catch their own.
  void submit(std::function<void()> job);

 private:
  void work();

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorvia::runtime

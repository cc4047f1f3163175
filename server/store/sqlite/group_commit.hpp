// Group commit: the write transactions of many request threads run one after another on a single
// connection, inside one shared transaction, and share its COMMIT (one fsync for all of them).
// Each runs in a savepoint of its own, so one that is refused or fails rolls back only its own
// changes. Nobody hears back before the shared COMMIT has returned.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store/sqlite/connection.hpp"
#include "store/store.hpp"

namespace quorvia::server::sqlite {

struct GroupCommitOptions {
  // Writes in one transaction at most: bounds what one failed COMMIT takes down with it.
  int max_batch = 64;
  // How long a batch waits for company once the queue is empty, counted from its first write;
  // only while writes are arriving together (the last batch had more than one).
  std::chrono::microseconds max_wait{1000};
};

class GroupCommitter {
 public:
  GroupCommitter(std::unique_ptr<Conn> conn, GroupCommitOptions options);
  ~GroupCommitter();
  GroupCommitter(const GroupCommitter&) = delete;
  GroupCommitter& operator=(const GroupCommitter&) = delete;

  // Runs fn (on the committer's thread) in its own savepoint: kept when it answers true, rolled
  // back when it answers false or throws. Returns once the shared transaction has committed (or
  // failed to: then throws that failure, unless fn's own work was rolled back anyway), and
  // rethrows what fn threw. Never call it from inside fn.
  void run(const std::function<bool(Tx&)>& fn);

  // Commits and the writes they carried so far, and the writes waiting for a batch now.
  struct Counts {
    long commits = 0;
    long writes = 0;
    long queued = 0;
  };
  Counts counts();

 private:
  struct Job {
    const std::function<bool(Tx&)>* fn;
    bool kept = false;  // its savepoint was released into the shared transaction
    bool done = false;
    std::exception_ptr error;
  };

  void loop();
  void run_batch(std::vector<Job*>& batch, std::unique_lock<std::mutex>& lock);
  void run_one(Job& job);

  std::unique_ptr<Conn> conn_;
  const GroupCommitOptions options_;
  std::mutex m_;
  std::condition_variable arrived_;  // the committer waits here for work
  std::condition_variable settled_;  // writers wait here for their batch's end
  std::deque<Job*> queue_;
  bool stop_ = false;
  bool busy_ = false;  // the last batch had company: worth waiting a little for the next
  Counts counts_;
  std::thread thread_;
};

}  // namespace quorvia::server::sqlite

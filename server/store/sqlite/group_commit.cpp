#include "store/sqlite/group_commit.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "store/sqlite/transaction.hpp"

namespace quorvia::server::sqlite {
namespace {

// A write run from inside another would wait for its own batch to end.
thread_local bool on_committer_thread = false;

bool transaction_open(Conn& c) { return sqlite3_get_autocommit(c.db()) == 0; }

}  // namespace

GroupCommitter::GroupCommitter(std::unique_ptr<Conn> conn, GroupCommitOptions options)
    : conn_(std::move(conn)), options_(options) {
  thread_ = std::thread([this] { loop(); });
}

GroupCommitter::~GroupCommitter() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  arrived_.notify_all();
  thread_.join();
}

void GroupCommitter::run(const std::function<bool(Tx&)>& fn) {
  if (on_committer_thread) throw StoreError("a write transaction was started inside another");
  Job job{.fn = &fn, .error = nullptr};
  {
    std::unique_lock lock(m_);
    if (stop_) throw StoreError("the store is closing");
    queue_.push_back(&job);
    arrived_.notify_one();
    settled_.wait(lock, [&] { return job.done; });
  }
  if (job.error) std::rethrow_exception(job.error);
}

GroupCommitter::Counts GroupCommitter::counts() {
  std::lock_guard lock(m_);
  Counts c = counts_;
  c.queued = static_cast<long>(queue_.size());
  return c;
}

void GroupCommitter::loop() {
  on_committer_thread = true;
  std::unique_lock lock(m_);
  for (;;) {
    arrived_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // Stopping: what is queued still runs, so every caller gets an answer.
    if (queue_.empty()) return;
    std::vector<Job*> batch;
    run_batch(batch, lock);
    for (Job* job : batch) job->done = true;
    settled_.notify_all();
  }
}

// Called and left with the lock held; runs the writes and the COMMIT without it, so that writers
// can queue meanwhile (those arriving during one fsync make up the next batch).
void GroupCommitter::run_batch(std::vector<Job*>& batch, std::unique_lock<std::mutex>& lock) {
  static constexpr const char* kBegin = "BEGIN IMMEDIATE";
  static constexpr const char* kCommit = "COMMIT";
  const auto deadline = std::chrono::steady_clock::now() + options_.max_wait;
  const size_t max_batch = static_cast<size_t>(std::max(1, options_.max_batch));

  lock.unlock();
  std::exception_ptr failed;
  try {
    conn_->run_cached(kBegin);
  } catch (...) {
    failed = std::current_exception();  // locked by another process past the wait, say
  }
  lock.lock();
  if (failed) {
    while (!queue_.empty() && batch.size() < max_batch) {
      batch.push_back(queue_.front());
      queue_.pop_front();
      batch.back()->error = failed;
    }
    return;
  }

  for (;;) {
    if (queue_.empty() && busy_ && batch.size() < max_batch)
      arrived_.wait_until(lock, deadline, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty() || batch.size() >= max_batch) break;
    Job* job = queue_.front();
    queue_.pop_front();
    batch.push_back(job);
    lock.unlock();
    run_one(*job);
    const bool lost = !transaction_open(*conn_);
    lock.lock();
    if (lost) {
      // SQLite ended the whole transaction (some I/O and disk-full errors do): the writes kept
      // before this one are gone too, and fail with its error.
      std::exception_ptr why =
          job->error ? job->error
                     : std::make_exception_ptr(StoreError("the shared transaction was lost"));
      for (Job* j : batch)
        if (j->kept) j->error = why;
      busy_ = false;
      return;
    }
  }
  busy_ = batch.size() > 1;
  lock.unlock();
  failed = nullptr;
  try {
    conn_->run_cached(kCommit);
  } catch (...) {
    failed = std::current_exception();
    conn_->rollback_quietly();
  }
  lock.lock();
  ++counts_.commits;
  counts_.writes += static_cast<long>(batch.size());
  if (failed)
    for (Job* j : batch)
      if (j->kept) j->error = failed;
}

void GroupCommitter::run_one(Job& job) {
  static constexpr const char* kSavepoint = "SAVEPOINT request";
  static constexpr const char* kRelease = "RELEASE request";
  static constexpr const char* kRollbackTo = "ROLLBACK TO request";
  try {
    conn_->run_cached(kSavepoint);
    if (with_tx(*conn_, *job.fn)) {
      conn_->run_cached(kRelease);
      job.kept = true;
      return;
    }
  } catch (...) {
    job.error = std::current_exception();
  }
  if (!transaction_open(*conn_)) return;
  try {
    conn_->run_cached(kRollbackTo);
    conn_->run_cached(kRelease);
  } catch (...) {
    if (!job.error) job.error = std::current_exception();
    conn_->rollback_quietly();  // the batch is lost: run_batch sees it
  }
}

}  // namespace quorvia::server::sqlite

/*
 * Delivers reminder pushes with one polling thread and a pool of sender threads. The poller (loop,
 * run_once) claims due reminders and due pushes in one write transaction and moves the claimed
 * pushes into the in-memory queue_. The senders (deliver_loop) take entries from queue_ under
 * mutex_, never exceeding options_.per_user running sends for one person, call send_push and write
 * the outcome to the store. mutex_ guards queue_, running_, busy_ and stopping_; wake_ wakes the
 * poller, and work_ wakes the senders and wait_idle. Destruction stops and joins every thread,
 * then marks pushes still queued as due now.
 */
#include "push/scheduler.hpp"

#include <algorithm>

#include "domain/push.hpp"
#include "log.hpp"

namespace quorvia::server::push {

// An endpoint that has failed every delivery for this long is dropped: its browser is gone.
constexpr auto kGiveUpAfter = std::chrono::hours(24);

ReminderScheduler::ReminderScheduler(Store& store, std::function<TimePoint()> clock,
                                     SchedulerOptions options)
    : store_(store), clock_(std::move(clock)), options_(std::move(options)) {
  // Always at least one sender, even when deliveries is zero or negative.
  for (int i = 0; i < std::max(1, options_.deliveries); ++i)
    senders_.emplace_back([this] { deliver_loop(); });
  thread_ = std::thread([this] { loop(); });
}

ReminderScheduler::~ReminderScheduler() {
  std::deque<Delivery> unsent;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Emptying the queue under the lock means no sender can take another entry once stopping_ is
    // seen.
    unsent.swap(queue_);
  }
  wake_.notify_all();
  work_.notify_all();
  thread_.join();
  // Senders already in deliver finish first; their send_push is told to stop through stopping().
  for (auto& t : senders_) t.join();
  // Claimed but never started: due again at once for whoever runs next.
  if (unsent.empty()) return;
  try {
    TimePoint now = clock_();
    store_.transact(Store::Mode::write, [&](Tx& tx) {
      for (const auto& d : unsent) tx.retry_push(d.id, now);
      return true;
    });
  } catch (const std::exception& e) {
    log_event({{"event", "push_error"}, {"error", e.what()}});
  }
}

bool ReminderScheduler::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool ReminderScheduler::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // True when the whole wait passed without a stop; false once stopping_ is set, which ends loop.
  return !wake_.wait_for(lock, d, [this] { return stopping_; });
}

bool ReminderScheduler::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // True once nothing is queued and no sender is busy within limit.
  return work_.wait_for(lock, limit, [this] { return queue_.empty() && busy_ == 0; });
}

int ReminderScheduler::run_once() {
  TimePoint now = clock_();
  // Pushes each person has claimed here already, queued or under way.
  std::map<Id, int> held;
  {
    std::lock_guard lock(mutex_);
    // Counts running and queued sends per person, so a person who already holds pushes in memory
    // gets fewer new claims.
    held = running_;
    for (const auto& d : queue_) ++held[d.sub.user_id];
  }
  int claimed = 0;
  std::vector<Delivery> claimed_pushes;
  store_.transact(Store::Mode::write, [&](Tx& tx) {
    // Emptied on entry so the vector holds only what this run of the lambda claimed.
    claimed_pushes.clear();
    // Reminders are claimed only if they fell due within the last catch_up; pushes older than that
    // are dropped just below.
    auto due = tx.claim_due_reminders(now - options_.catch_up, now, options_.batch);
    claimed = static_cast<int>(due.size());
    for (const auto& reminder : due)
      tx.queue_reminder_pushes(reminder, reminder_payload(reminder), now);
    tx.drop_pushes_before(now - options_.catch_up);
    std::map<Id, int> taken = held;
    for (auto& push : tx.list_due_pushes(now, options_.queued_per_user, options_.batch)) {
      int& n = taken[push.sub.user_id];
      // With queued_per_user 3 and 2 held, only one more push for that person is claimed this
      // round; a push whose claim fails is skipped.
      if (n >= options_.queued_per_user || !tx.claim_push(push.id, now, now + options_.claim_for))
        continue;
      ++n;
      // The in-memory copy counts this attempt, so deliver sees attempts including the current
      // try.
      ++push.attempts;
      claimed_pushes.push_back(std::move(push));
    }
    return true;
  });
  // A full batch of pushes makes loop run again at once, even when few reminders were claimed.
  more_pushes_ = static_cast<int>(claimed_pushes.size()) >= options_.batch;
  if (claimed_pushes.empty()) return claimed;
  {
    std::lock_guard lock(mutex_);
    for (auto& d : claimed_pushes) queue_.push_back(std::move(d));
  }
  work_.notify_all();
  return claimed;
}

void ReminderScheduler::deliver_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The first queued delivery whose owner has a slot left.
    auto next = queue_.end();
    // The predicate also sets next, which stays valid because the lock is held from here until the
    // erase.
    work_.wait(lock, [&] {
      if (stopping_) return true;
      next = std::find_if(queue_.begin(), queue_.end(), [&](const Delivery& d) {
        return running_[d.sub.user_id] < options_.per_user;
      });
      return next != queue_.end();
    });
    // On a stop the sender exits even if entries remain; the destructor has already taken the
    // queue.
    if (stopping_) return;
    Delivery d = std::move(*next);
    queue_.erase(next);
    ++running_[d.sub.user_id];
    ++busy_;
    // The lock is released for the send, so other senders and the poller are not blocked.
    lock.unlock();
    try {
      deliver(d);
    } catch (const std::exception& e) {
      log_event({{"event", "push_error"}, {"task", d.task_id}, {"error", e.what()}});
    }
    lock.lock();
    // The entry is erased at zero so the map holds only people with sends under way.
    if (--running_[d.sub.user_id] == 0) running_.erase(d.sub.user_id);
    --busy_;
    // A freed slot may let a waiting sender take a push for this person, and wait_idle may now be
    // satisfied.
    work_.notify_all();
  }
}

void ReminderScheduler::deliver(const Delivery& d) {
  Outcome out = send_push(options_.sender, d.sub, d.payload, [this] { return !stopping(); });
  TimePoint now = clock_();
  // A retry caused by shutdown is put back as due now and does not back off.
  bool cut_short = out == Outcome::retry && stopping();
  bool again = out == Outcome::retry && d.attempts < options_.attempts;
  bool removed = false;
  store_.transact(Store::Mode::write, [&](Tx& tx) {
    if (out == Outcome::delivered) {
      tx.delete_push(d.id);
      tx.push_delivered(d.sub.id);
    } else if (out == Outcome::gone) {
      tx.forget_push_endpoint(d.sub.endpoint);  // and its pending pushes with it
    } else if (cut_short) {
      tx.retry_push(d.id, now);  // the next process sends it
    } else {
      if (again)
        tx.retry_push(d.id, now + options_.first_retry * (1 << std::min(d.attempts - 1, 20)));
      else
        tx.delete_push(d.id);
      // Answers whether the subscription was removed, which happens after failing for
      // kGiveUpAfter.
      removed = tx.push_failed(d.sub.id, now, now - kGiveUpAfter);
    }
    return true;
  });
  if (out == Outcome::retry || out == Outcome::failed)
    log_event({{"event", "push_failed"},
               {"task", d.task_id},
               {"attempt", d.attempts},
               {"again", again && !removed},
               {"removed", removed}});
}

void ReminderScheduler::loop() {
  while (wait(options_.poll)) {
    try {
      // A full batch means more may be waiting: go again at once.
      while ((run_once() == options_.batch || more_pushes_) && wait(std::chrono::milliseconds(0))) {
      }
    } catch (const std::exception& e) {
      // An error is logged and polling goes on at the next interval.
      log_event({{"event", "reminder_scheduler_error"}, {"error", e.what()}});
    }
  }
}

}  // namespace quorvia::server::push

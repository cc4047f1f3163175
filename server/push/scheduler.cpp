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
  for (int i = 0; i < std::max(1, options_.deliveries); ++i)
    senders_.emplace_back([this] { deliver_loop(); });
  thread_ = std::thread([this] { loop(); });
}

ReminderScheduler::~ReminderScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  work_.notify_all();
  thread_.join();
  for (auto& t : senders_) t.join();
}

bool ReminderScheduler::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, d, [this] { return stopping_; });
}

bool ReminderScheduler::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return work_.wait_for(lock, limit, [this] { return queue_.empty() && busy_ == 0; });
}

int ReminderScheduler::run_once() {
  TimePoint now = clock_();
  std::vector<DueReminder> due;
  store_.transact(Store::Mode::write, [&](Tx& tx) {
    due = tx.claim_due_reminders(now - options_.catch_up, now, options_.batch);
    return true;
  });
  for (const auto& reminder : due) {
    auto subs = store_.read([&](Tx& tx) { return tx.list_push_subscriptions(reminder.user_id); });
    std::string payload = reminder_payload(reminder);
    std::lock_guard lock(mutex_);
    for (auto& sub : subs) queue_.push_back({std::move(sub), reminder.task_id, payload});
  }
  if (!due.empty()) work_.notify_all();
  return static_cast<int>(due.size());
}

void ReminderScheduler::deliver_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The first queued delivery whose owner has a slot left.
    auto next = queue_.end();
    work_.wait(lock, [&] {
      if (stopping_) return true;
      next = std::find_if(queue_.begin(), queue_.end(), [&](const Delivery& d) {
        return running_[d.sub.user_id] < options_.per_user;
      });
      return next != queue_.end();
    });
    if (stopping_) return;
    Delivery d = std::move(*next);
    queue_.erase(next);
    ++running_[d.sub.user_id];
    ++busy_;
    lock.unlock();
    try {
      deliver(d);
    } catch (const std::exception& e) {
      log_event({{"event", "push_error"}, {"task", d.task_id}, {"error", e.what()}});
    }
    lock.lock();
    if (--running_[d.sub.user_id] == 0) running_.erase(d.sub.user_id);
    --busy_;
    work_.notify_all();
  }
}

void ReminderScheduler::deliver(const Delivery& d) {
  Outcome out = send_push(options_.sender, d.sub, d.payload,
                          [this](std::chrono::milliseconds ms) { return wait(ms); });
  TimePoint now = clock_();
  bool removed = false;
  store_.transact(Store::Mode::write, [&](Tx& tx) {
    if (out == Outcome::gone) tx.forget_push_endpoint(d.sub.endpoint);
    if (out == Outcome::delivered) tx.push_delivered(d.sub.id);
    if (out == Outcome::failed) removed = tx.push_failed(d.sub.id, now, now - kGiveUpAfter);
    return true;
  });
  if (out == Outcome::failed)
    log_event({{"event", "push_failed"}, {"task", d.task_id}, {"removed", removed}});
}

void ReminderScheduler::loop() {
  while (wait(options_.poll)) {
    try {
      // A full batch means more may be waiting: go again at once.
      while (run_once() == options_.batch && wait(std::chrono::milliseconds(0))) {
      }
    } catch (const std::exception& e) {
      log_event({{"event", "reminder_scheduler_error"}, {"error", e.what()}});
    }
  }
}

}  // namespace quorvia::server::push

#include "push/scheduler.hpp"

#include <cstdio>

#include "domain/push.hpp"

namespace quorvia::server::push {

ReminderScheduler::ReminderScheduler(Store& store, std::function<TimePoint()> clock,
                                     SchedulerOptions options)
    : store_(store), clock_(std::move(clock)), options_(std::move(options)) {
  thread_ = std::thread([this] { loop(); });
}

ReminderScheduler::~ReminderScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool ReminderScheduler::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, d, [this] { return stopping_; });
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
    for (const auto& sub : subs) {
      Outcome out = send_push(options_.sender, sub, payload,
                              [this](std::chrono::milliseconds d) { return wait(d); });
      if (out == Outcome::gone) {
        store_.transact(Store::Mode::write, [&](Tx& tx) {
          tx.forget_push_endpoint(sub.endpoint);
          return true;
        });
      } else if (out == Outcome::failed) {
        std::fprintf(stderr, "{\"event\":\"push_failed\",\"task\":%lld}\n",
                     static_cast<long long>(reminder.task_id));
      }
    }
  }
  return static_cast<int>(due.size());
}

void ReminderScheduler::loop() {
  while (wait(options_.poll)) {
    try {
      // A full batch means more may be waiting: go again at once.
      while (run_once() == options_.batch && wait(std::chrono::milliseconds(0))) {
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "{\"event\":\"reminder_scheduler_error\",\"error\":\"%s\"}\n", e.what());
    }
  }
}

}  // namespace quorvia::server::push

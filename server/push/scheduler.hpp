// Sends due reminders as push messages, from its own threads so request threads never wait on a
// push service, and so one person's slow push service never delays another person's reminder.
// A due reminder becomes one pending push per subscription in the database; each round claims
// the pushes due now and hands them to the senders. A failed one goes back to the database with
// the time of its next attempt: no thread ever sleeps on a retry, and after a restart (or in
// another process) it still goes out.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "push/sender.hpp"
#include "store/store.hpp"

namespace quorvia::server::push {

struct SchedulerOptions {
  SenderOptions sender;
  std::chrono::milliseconds poll{2000};  // well inside the ten seconds a reminder may be late
  // Reminders that fell due while the service was down longer ago than this are not sent: a
  // day-old nudge is noise.
  std::chrono::hours catch_up{24};
  int batch = 100;
  // Deliveries under way at once, in all and per person: one person's endpoints that hang hold
  // at most per_user of the slots.
  int deliveries = 8;
  int per_user = 2;
  // Of one person's pushes, at most this many are claimed and waiting here at once (one reminder
  // reaches each of their devices in one round); the rest wait in the database.
  int queued_per_user = 10;
  // Attempts per push in all; after a failure the next waits first_retry, doubling each time.
  int attempts = 4;
  std::chrono::milliseconds first_retry{30000};
  // A claimed push is kept from other processes this long: more than it may wait here for a
  // slot and take to send. A process that dies with it hands it on once this has passed.
  std::chrono::milliseconds claim_for{std::chrono::minutes(5)};
};

class ReminderScheduler {
 public:
  ReminderScheduler(Store& store, std::function<TimePoint()> clock, SchedulerOptions options);
  ~ReminderScheduler();  // stops and joins (deliveries under way are cut short)
  ReminderScheduler(const ReminderScheduler&) = delete;
  ReminderScheduler& operator=(const ReminderScheduler&) = delete;

  // One round: claims the reminders and pushes that are due and queues the deliveries. Answers
  // how many reminders it claimed; the deliveries go on in the background.
  int run_once();
  // Waits until no delivery is queued or under way, at most `limit`; false when that ran out.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  using Delivery = PendingPush;  // attempts: including this one
  void loop();
  void deliver_loop();
  void deliver(const Delivery& d);
  bool wait(std::chrono::milliseconds d);  // false once stopping
  bool stopping();

  Store& store_;
  std::function<TimePoint()> clock_;
  SchedulerOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable work_;  // a delivery was queued or finished
  bool stopping_ = false;
  std::atomic<bool> more_pushes_{false};  // the last round claimed a full batch of pushes
  std::deque<Delivery> queue_;
  std::map<Id, int> running_;  // per user
  int busy_ = 0;
  std::vector<std::thread> senders_;
  std::thread thread_;
};

}  // namespace quorvia::server::push

// Sends due reminders as push messages, from its own threads so request threads never wait on a
// push service, and so one person's slow push service never delays another person's reminder.
#pragma once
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
};

class ReminderScheduler {
 public:
  ReminderScheduler(Store& store, std::function<TimePoint()> clock, SchedulerOptions options);
  ~ReminderScheduler();  // stops and joins (deliveries under way are cut short)
  ReminderScheduler(const ReminderScheduler&) = delete;
  ReminderScheduler& operator=(const ReminderScheduler&) = delete;

  // One round: claims what is due and queues its deliveries. Answers how many reminders it
  // claimed; the deliveries go on in the background.
  int run_once();
  // Waits until no delivery is queued or under way, at most `limit`; false when that ran out.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  struct Delivery {
    PushSubscription sub;
    Id task_id = 0;
    std::string payload;
  };
  void loop();
  void deliver_loop();
  void deliver(const Delivery& d);
  bool wait(std::chrono::milliseconds d);  // false once stopping

  Store& store_;
  std::function<TimePoint()> clock_;
  SchedulerOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable work_;  // a delivery was queued or finished
  bool stopping_ = false;
  std::deque<Delivery> queue_;
  std::map<Id, int> running_;  // per user
  int busy_ = 0;
  std::vector<std::thread> senders_;
  std::thread thread_;
};

}  // namespace quorvia::server::push

// Sends due reminders as push messages, from its own thread so request threads never wait on a
// push service.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
};

class ReminderScheduler {
 public:
  ReminderScheduler(Store& store, std::function<TimePoint()> clock, SchedulerOptions options);
  ~ReminderScheduler();  // stops and joins
  ReminderScheduler(const ReminderScheduler&) = delete;
  ReminderScheduler& operator=(const ReminderScheduler&) = delete;

  // One round: claims what is due and sends it. Answers how many reminders it claimed.
  int run_once();

 private:
  void loop();
  bool wait(std::chrono::milliseconds d);  // false once stopping

  Store& store_;
  std::function<TimePoint()> clock_;
  SchedulerOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvia::server::push

// The board's rules: weeks, positions, important slots, history, idempotent create, timers.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "domain/routines.hpp"
#include "store/store.hpp"

namespace quorvia::server {

// The lists the front end and the API description share with the service: a front-end test
// compares its copies and the description's enums with these, and every action recorded here.
inline constexpr const char* kTaskTypes[] = {"TASK", "APPOINTMENT", "SHOPPING",
                                             "CALL", "ERRAND",      "FINANCE"};
inline constexpr const char* kTaskStatuses[] = {"TODO", "INBOX", "DONE"};
inline constexpr const char* kHistoryActions[] = {
    "CREATED",      "RENAMED",          "MOVED",
    "MIGRATED",     "MARKED_IMPORTANT", "UNMARKED_IMPORTANT",
    "NOTE_UPDATED", "COMPLETED",        "REOPENED",
    "AI_BREAKDOWN", "RESCUED",          "CUE_SET"};
inline constexpr size_t kMaxSteps = 50;

struct Week {
  DayNumber start;
  std::vector<Task> tasks;  // ordered by day, importance, position, id
};
// Without start: the week containing today that begins on the user's week_start_day.
DayNumber week_first_day(const User& user, std::optional<DayNumber> start, DayNumber today);
// In the week that holds today, the open copies of routines left on earlier days are answered
// on today (as stored until they are moved, finished or skipped): missing ten days leaves one
// card, where it can be done.
Week read_week(Tx& tx, const Caller& caller, DayNumber first, DayNumber today);
std::vector<Task> read_inbox(Tx& tx, const Caller& caller);

struct NewTask {
  std::string title;  // trimmed, checked
  std::optional<DayNumber> day;
  bool is_important = false;
  std::string type = "TASK";
  std::optional<Id> category_id;
  std::optional<std::string> uid;  // canonical; none: the service makes one
  // A routine's rule (as sent): the task becomes its first copy, on today when it has no day.
  std::optional<nlohmann::json> repeat;
};
struct CreatedTask {
  Task task;
  bool is_new = true;  // false: the caller already had a task with that uid
};
// A create naming a uid the caller already has answers that task, unchanged: a device that lost
// the first answer may send its create again. (A repeat with the same Idempotency-Key or
// client_op_id never reaches here: the api layer answers it from the kept answer.)
Result<CreatedTask> create_task(Tx& tx, const Caller& caller, const NewTask& task, TimePoint now);

// The caller's task named by its uid in a path: what every route with a task in its path works
// on. Another person's uid is not found, as an unknown id is.
Result<Id> task_id_of_uid(Tx& tx, const Caller& caller, const std::string& uid);

struct SetTitle {
  std::string title;
};
struct SetNote {
  std::optional<std::string> note;
};
struct SetDay {
  std::optional<DayNumber> day;
};
struct SetImportant {
  bool important;
};
struct SetType {
  std::string type;
};
struct SetCategory {
  std::optional<Id> category_id;
};
struct SetEstimate {
  std::optional<int> minutes;
};
struct SetPosition {
  int64_t position;
};
struct SetCue {
  std::optional<std::string> cue;  // trimmed, non-empty, checked
};
using TaskChange = std::variant<SetTitle, SetNote, SetDay, SetImportant, SetType, SetCategory,
                                SetEstimate, SetPosition, SetCue>;
// Lengths in characters (code points); the board holds the same bounds.
inline constexpr size_t kMaxTitleLength = 500;
// The longest stretch of work one span records: a timer left running longer was forgotten, and
// stopping it keeps this much; an imported span longer than this is refused.
inline constexpr auto kMaxWorkSpan = std::chrono::hours(24);
inline constexpr size_t kMaxCueLength = 120;

// Domain functions work inside the caller's transaction; one that answers an error has written
// nothing.
Result<Task> change_task(Tx& tx, const Caller& caller, Id id, const TaskChange& change,
                         TimePoint now);
Result<Done> delete_task(Tx& tx, const Caller& caller, Id id, TimePoint now);
Result<Task> complete_task(Tx& tx, const Caller& caller, Id id, TimePoint now);
Result<Task> uncomplete_task(Tx& tx, const Caller& caller, Id id, TimePoint now);
Result<Task> migrate_task(Tx& tx, const Caller& caller, Id id, TimePoint now);
// Takes back a move to the next day: the task returns to the day its history says it left (an
// important one only while that day has a free slot), at the given place in that day's order;
// its move count drops by one and the move leaves its history. Only while that move is the
// last thing its history holds.
Result<Task> undo_migrate_task(Tx& tx, const Caller& caller, Id id, int64_t position);
Result<Task> start_task(Tx& tx, const Caller& caller, Id id, TimePoint now);
Result<Task> stop_task(Tx& tx, const Caller& caller, Id id, std::optional<TimePoint> ended_at,
                       TimePoint now);
Result<std::vector<HistoryEntry>> task_history(Tx& tx, const Caller& caller, Id id);

Result<TaskStep> add_step(Tx& tx, const Caller& caller, Id task_id, const std::string& title,
                          TimePoint now);
// Appends steps made by the AI (as many as fit) and records AI_BREAKDOWN.
Result<std::vector<TaskStep>> add_ai_steps(Tx& tx, const Caller& caller, Id task_id,
                                           const std::vector<std::string>& titles, TimePoint now);
struct StepChange {
  std::optional<bool> done;
  std::optional<std::string> title;
};
Result<TaskStep> change_step(Tx& tx, const Caller& caller, Id task_id, Id step_id,
                             const StepChange& change);
Result<Done> delete_step(Tx& tx, const Caller& caller, Id task_id, Id step_id);

Result<std::optional<TaskReminder>> get_reminder(Tx& tx, const Caller& caller, Id task_id);
Result<TaskReminder> set_reminder(Tx& tx, const Caller& caller, Id task_id,
                                  const TaskReminder& reminder);
Result<Done> delete_reminder(Tx& tx, const Caller& caller, Id task_id);
// The caller's reminders of open tasks due in [from, to], earliest first: what a device without
// Web Push (the desktop app) shows itself. The span is at most kReminderSpan, the list at most
// kReminderListLimit long.
inline constexpr auto kReminderSpan = std::chrono::days(62);
inline constexpr int kReminderListLimit = 200;
// Reminders one person's open tasks may carry: each due one is a push to every device, and a
// burst of them must not crowd out everyone else's (push/scheduler.hpp).
inline constexpr int64_t kMaxReminders = 500;
int64_t count_reminders(Tx& tx, Id user);
std::string reminders_full_message();
Result<std::vector<DueReminder>> list_reminders(Tx& tx, const Caller& caller, TimePoint from,
                                                TimePoint to);

std::string slots_full_message(int slots);

}  // namespace quorvia::server

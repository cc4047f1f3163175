// Routines: repeating tasks with one open copy at most. The next copy is made in the
// transaction that finishes or skips the one before, so a read never writes and a routine never
// piles up; a copy missed on a past day is shown on today by the week read (read_week).
#pragma once
#include <optional>
#include <string>

#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "domain/routine_rule.hpp"
#include "store/store.hpp"

namespace quorvia::server {

// What a device asks of the next copy: the uid it already shows it under, and its day.
struct NextCopy {
  std::optional<std::string> uid;  // canonical
  std::optional<DayNumber> day;
};

// The rule a person sends, with what it leaves out taken from their profile and the task's day.
Result<RepeatRule> read_rule(const nlohmann::json& v, const User& user, DayNumber day);

// Makes the task the first copy of a new routine, or changes the rule of the routine it is the
// copy of. A task in the inbox goes to today.
Result<Task> set_repeat(Tx& tx, const Caller& caller, Id task_id, const nlohmann::json& rule,
                        TimePoint now);
// "Stop repeating": the routine ends; its copies stay as they are.
Result<Task> stop_repeat(Tx& tx, const Caller& caller, Id task_id, TimePoint now);

// Finishes a task; a copy of a routine that repeats makes its next copy (a complete sent again
// with the same next uid changes nothing).
Result<Task> complete_copy(Tx& tx, const Caller& caller, Id task_id, const NextCopy& next,
                           TimePoint now);
// "Skip this time": the copy leaves the board, counted as not done, and the next copy comes.
// Answers the next copy.
Result<Task> skip_copy(Tx& tx, const Caller& caller, Id task_id, const NextCopy& next,
                       TimePoint now);
// Reopens a task; for a copy of a routine that repeats, the open copy its finishing made goes.
Result<Task> reopen_copy(Tx& tx, const Caller& caller, Id task_id, TimePoint now);

// "Done N of the last M" and where the open copy is.
struct RoutineSummary {
  RepeatRule rule;
  bool repeats = true;
  int done = 0;
  int of = 0;
  std::optional<DayNumber> next_day;
};
Result<RoutineSummary> routine_summary(Tx& tx, const Caller& caller, Id task_id, TimePoint now);

// A copy of a routine that still repeats: never left behind, never counts a push.
bool is_live_copy(const Task& t);

}  // namespace quorvia::server

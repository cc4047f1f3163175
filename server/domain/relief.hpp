// The ways out for tasks that keep slipping: the list of what was left behind on past days, a
// fresh start that moves it without counting a push, and the rescue of one stuck task.
#pragma once
#include "domain/tasks.hpp"

namespace quorvia::server {

// Open planned tasks on days before today (UTC), oldest day first; routines' copies are never
// left behind.
inline constexpr int kLeftBehindLimit = 200;
std::vector<Task> left_behind(Tx& tx, const Caller& caller, TimePoint now);

// Moves left-behind tasks without counting a push: into the inbox, or spread in the given order
// over the days from `from` on, each day filled up to the caller's day capacity (counting what it
// holds already) and important tasks only where an important slot is free. All or nothing: ids
// that are not the caller's left-behind tasks move none. Answers the moved tasks in order.
struct FreshStart {
  enum class Mode { inbox, spread };
  std::vector<Id> task_ids;  // distinct
  Mode mode = Mode::inbox;
  DayNumber from = 0;  // spread only; today or later
};
Result<std::vector<Task>> fresh_start(Tx& tx, const Caller& caller, const FreshStart& request,
                                      TimePoint now);
// How far past the day it would go to an important task looks for a free important slot.
inline constexpr int kImportantSearchDays = 14;

// A way out for a stuck task, recorded as RESCUED with the choice. Open tasks only.
struct Rescue {
  enum class Choice { steps, tiny, parked };
  Choice choice = Choice::steps;
  std::string title;  // tiny: the new title
  int estimate_min = 2;
};
Result<Task> rescue_task(Tx& tx, const Caller& caller, Id id, const Rescue& rescue, TimePoint now);

}  // namespace quorvia::server

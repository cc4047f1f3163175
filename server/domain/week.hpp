// Calendar rules of the board. Days are UTC calendar days.
#pragma once
#include "common/time.hpp"

namespace quorvia::server {

// Day keys have four-digit years: nothing may move past this day.
inline const DayNumber kLastDay = days_from_civil(9999, 12, 31);

// The first day of the week that contains day, for weeks beginning on week_start_day (0 = Sunday).
DayNumber week_start_containing(DayNumber day, int week_start_day);

// Where migrate sends a task: the day after the later of its own day and today.
DayNumber migration_target(DayNumber task_day, DayNumber today);

}  // namespace quorvia::server

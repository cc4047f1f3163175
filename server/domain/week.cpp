/*
 * Day arithmetic for the board: stepping back to a week's first day, and finding the day a
 * migrated task lands on.
 */
#include "domain/week.hpp"

#include <algorithm>

namespace quorvia::server {

DayNumber week_start_containing(DayNumber day, int week_start_day) {
  int back = (weekday(day) - week_start_day + 7) % 7;
  return day - back;
}

DayNumber migration_target(DayNumber task_day, DayNumber today) {
  return std::max(task_day, today) + 1;
}

}  // namespace quorvia::server

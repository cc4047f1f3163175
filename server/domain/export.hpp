// Everything a user keeps on the service, read at once for a download of their own data.
#pragma once
#include <map>
#include <optional>
#include <vector>

#include "domain/accounts.hpp"

namespace quorvia::server {

struct DataExport {
  User user;
  std::vector<Category> categories;
  std::vector<Routine> routines;  // their copies are among the tasks
  std::vector<RoutineSkip> routine_skips;
  std::vector<Task> tasks;                          // with days first, by day; then the inbox
  std::map<Id, std::vector<HistoryEntry>> history;  // by task id
  std::map<Id, std::vector<TaskStep>> steps;        // by task id, with their creation times
  std::map<Id, std::vector<WorkSpan>> work_spans;   // by task id
  std::map<Id, TimePoint> reminders_sent;           // by task id: when its current time went out
  std::optional<VaultConfig> vault;                 // sealed, as stored
  std::vector<VaultItem> vault_items;               // sealed, as stored
};

// Reads inside the caller's one transaction, so the export is a single consistent snapshot.
DataExport read_export(Tx& tx, const Caller& caller);

// Every task: those with a day, by day; then the inbox.
std::vector<Task> all_tasks(Tx& tx, const Caller& caller);
// The tasks an outside calendar shows: not done, and placed on a day.
std::vector<Task> calendar_tasks(Tx& tx, const Caller& caller);

}  // namespace quorvia::server

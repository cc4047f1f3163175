// Bringing a downloaded file back: everything in it is added to the caller's account, in the
// caller's one transaction, or nothing is.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/error.hpp"
#include "domain/routine_rule.hpp"

namespace quorvia::server {

struct ImportCategory {
  Id id = 0;  // the file's id, only to resolve the tasks' category_id
  std::string name;
  std::string icon;
  TimePoint created_at{};
};

struct ImportRoutine {
  Id id = 0;  // the file's id, only to resolve the tasks' routine_id
  RepeatRule rule;
  TimePoint created_at{};
  std::optional<TimePoint> ended_at;
  std::vector<DayNumber> skipped;
};

struct ImportTask {
  Task task;  // row fields; category_id and routine_id are the file's ids
  std::vector<TaskStep> steps;
  std::optional<TaskReminder> reminder;
  std::optional<TimePoint> reminder_sent_at;
  std::vector<HistoryEntry> history;
  std::vector<WorkSpan> work_spans;
};

struct ImportVault {
  VaultConfig config;
  std::vector<VaultItem> items;
};

struct ImportFile {
  std::vector<ImportCategory> categories;
  std::vector<ImportRoutine> routines;
  std::vector<ImportTask> tasks;
  std::optional<ImportVault> vault;
};

// What one import takes at most (the body itself is capped at 64 MiB by the HTTP layer): the
// file is read whole and written in the importer's one transaction, so its size bounds both
// the memory it takes and how long other writers wait.
inline constexpr size_t kMaxImportTasks = 30'000;
inline constexpr size_t kMaxImportSteps = 100'000;
inline constexpr size_t kMaxImportHistory = 100'000;
inline constexpr size_t kMaxImportSpans = 100'000;

struct ImportCounts {
  int64_t tasks = 0;
  int64_t categories = 0;  // new ones; merged ones are not counted
  int64_t vault_items = 0;
};

// Checks every rule before the first write, so a refusal leaves the account as it was even
// without the transaction's rollback.
Result<ImportCounts> import_data(Tx& tx, const Caller& caller, const ImportFile& file,
                                 TimePoint now);

}  // namespace quorvia::server

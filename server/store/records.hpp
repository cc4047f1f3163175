// Records as the store hands them over; the api layer maps them to JSON.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace quorvia::server {

using Id = int64_t;

struct User {
  Id id = 0;
  std::optional<std::string> email;
  std::string name;
  std::optional<std::string> mobile;
  bool has_password = false;
  int important_slots = 3;
  std::string calendar = "gregorian";
  int week_start_day = 6;
  TimePoint created_at{};
  // Moves whenever anything on this user's board changes (tasks, steps, reminders, categories).
  // Internal: never sent to clients.
  int64_t board_version = 0;
};

// What sign-in needs besides the public record.
struct UserCredentials {
  User user;
  std::optional<std::string> password_hash;
};

struct NewUser {
  std::optional<std::string> email;  // as entered, trimmed
  std::string name;
  std::optional<std::string> password_hash;
  TimePoint created_at{};
};

struct ProfileChanges {
  std::optional<std::string> name;
  std::optional<int> important_slots;
  std::optional<std::string> calendar;
  std::optional<int> week_start_day;
};

struct Session {
  Id id = 0;
  Id user_id = 0;
  std::string user_agent;
  TimePoint created_at{};
  TimePoint last_seen_at{};
};

struct Category {
  Id id = 0;
  std::string name;
  std::string icon;
  TimePoint created_at{};  // read by list_categories only
};

struct TaskStep {
  Id id = 0;
  std::string title;
  bool done = false;
  int64_t position = 0;
  TimePoint created_at{};  // read by list_user_steps only
};

struct TaskReminder {
  TimePoint remind_at{};
  std::string repeat = "NONE";
};

// The stored task row; steps, reminder and category are filled when reading for an answer.
struct Task {
  Id id = 0;
  Id user_id = 0;
  std::string title;
  std::optional<std::string> note;
  std::optional<DayNumber> day;
  bool is_important = false;
  std::string type = "TASK";
  std::optional<Id> category_id;
  std::optional<int> estimate_min;
  std::string status = "TODO";
  int64_t position = 0;
  int migrated_count = 0;
  // Pushes since the last rescue: what the stuck prompt asks about, while migrated_count stays
  // the whole count.
  int pushes_since_rescue = 0;
  std::optional<TimePoint> started_at;
  int start_count = 0;
  std::optional<TimePoint> completed_at;
  TimePoint created_at{};
  std::optional<std::string> cue;  // "when X, I'll start": trimmed, at most 120 characters
  // The task's lasting identity (a canonical UUID, unique per user), made where it was captured.
  std::string uid;
  // A routine's copy: the routine, and the due day the copy was made for (a hand move changes
  // day, not that).
  std::optional<Id> routine_id;
  std::optional<DayNumber> routine_due;

  std::optional<Category> category;
  std::vector<TaskStep> steps;
  std::optional<TaskReminder> reminder;
  // The routine's current rule as stored (JSON), while the routine repeats.
  std::optional<std::string> repeat_rule;
};

// A repeating task. Its copies are tasks that name it; the rule is JSON as the API writes it.
struct Routine {
  Id id = 0;
  Id user_id = 0;
  std::string rule;
  TimePoint created_at{};
  std::optional<TimePoint> ended_at;  // "Stop repeating"
};
// A due day of a routine and whether its copy was finished: each copy and each skip is one.
struct RoutineDue {
  DayNumber due = 0;
  bool done = false;
};
struct RoutineSkip {
  Id routine_id = 0;
  DayNumber due = 0;
  TimePoint skipped_at{};
};

// A stretch of time the work timer ran on a task.
struct WorkSpan {
  TimePoint started_at{};
  TimePoint ended_at{};
};

struct HistoryEntry {
  Id id = 0;
  std::string action;
  std::optional<std::string> details;
  TimePoint created_at{};
};

// One stretch of work on a task, with what estimates group it by.
struct TaskWorkSpan {
  Id task_id = 0;
  std::string type;
  std::optional<Id> category_id;
  std::string status;
  std::optional<TimePoint> completed_at;
  TimePoint started_at{};
  TimePoint ended_at{};
};

struct PushSubscription {
  Id id = 0;
  Id user_id = 0;
  std::string endpoint;
  std::string p256dh;  // the browser's public key, base64url
  std::string auth;    // its auth secret, base64url
  TimePoint created_at{};
};

// A push message waiting to go to one subscription (see migration 010).
struct PendingPush {
  Id id = 0;
  Id task_id = 0;
  std::string payload;
  int attempts = 0;  // begun so far
  PushSubscription sub;
};

// A reminder claimed for sending, with what the message needs.
struct DueReminder {
  Id task_id = 0;
  Id user_id = 0;
  std::string title;
  TimePoint remind_at{};
};

// The first answer to a request sent with an Idempotency-Key.
struct StoredAnswer {
  std::string fingerprint;  // SHA-256 (hex) of method, target and body
  int status = 0;
  std::string body;
  TimePoint created_at{};
};

// A user's vault: the salt of the current PIN and the check text sealed under its key. The service
// can read neither; it only keeps them.
struct VaultConfig {
  std::string salt;
  std::string verifier_encrypted;
};

// The sealed fields of one vault item; missing means "none".
struct VaultSealed {
  std::optional<std::string> username;
  std::optional<std::string> url_encrypted;
  std::string secret_encrypted;
  std::optional<std::string> note_encrypted;
};

struct VaultItem {
  Id id = 0;
  std::string type;  // SITE or BANK
  std::string title;
  VaultSealed sealed;
};

}  // namespace quorvia::server

// The one storage interface. Its implementations (SQLite and PostgreSQL) keep all SQL to
// themselves and must pass the same contract tests (tests/store_contract_test.cpp).
//
// Rules live in domain/ and work on a Tx handed to them; the api layer opens the one
// transaction of each request (Store::transact). Operations that take a user id only ever touch
// that user's rows.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/access.hpp"
#include "store/records.hpp"

namespace quorvia::server {

// Infrastructure failure (disk, corrupt file, lost connection): not a user error.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Worth a retry: the database stayed locked by another writer past the store's bounded wait,
// or could not be reached (no primary answering, a lost connection) within its timeouts.
struct StoreBusy : StoreError {
  using StoreError::StoreError;
};

// The disk holding the database is full: the transaction was not kept.
struct StoreFull : StoreError {
  using StoreError::StoreError;
};

// Accounts: users and their sessions.
class AccountsTx {
 public:
  virtual ~AccountsTx() = default;

  // Users. Emails are matched case-insensitively.
  virtual int64_t count_users() = 0;
  virtual std::optional<User> find_user(Id id) = 0;
  virtual std::optional<UserCredentials> find_user_by_email(const std::string& email) = 0;
  virtual std::optional<std::string> password_hash(Id user_id) = 0;
  virtual std::optional<User> find_user_by_google_sub(const std::string& sub) = 0;
  // Empty when the email is taken.
  virtual std::optional<User> create_user(const NewUser& user) = 0;
  // Ties a Google subject to an account that has none yet; false when it already has one.
  virtual bool link_google(Id user_id, const std::string& sub) = 0;
  virtual void update_profile(Id user_id, const ProfileChanges& changes) = 0;
  // Sets the hash, and the email when given (caller checked it is free).
  virtual void set_password(Id user_id, const std::string& hash,
                            const std::optional<std::string>& email) = 0;
  // Sessions, found by the SHA-256 of their token.
  virtual Id create_session(Id user_id, const std::string& token_hash,
                            const std::string& user_agent, TimePoint now) = 0;
  struct SessionUser {
    Session session;
    User user;
  };
  virtual std::optional<SessionUser> find_session(const std::string& token_hash) = 0;
  virtual void touch_session(Id session_id, TimePoint now) = 0;
  virtual std::vector<Session> list_sessions(Id user_id) = 0;
  virtual bool delete_session(Id user_id, Id session_id) = 0;
  // Every session of the user except keep; answers how many went.
  virtual int64_t delete_other_sessions(Id user_id, Id keep_session_id) = 0;

  // One-time sign-up links, by the SHA-256 of their token.
  virtual void create_invite(Id user_id, const std::string& token_hash, TimePoint now,
                             TimePoint expires_at) = 0;
  // The caller's invites neither used nor expired at now.
  virtual int64_t count_open_invites(Id user_id, TimePoint now) = 0;
  // Whether the invite is still good at now (neither used nor expired).
  virtual bool invite_is_open(const std::string& token_hash, TimePoint now) = 0;
  // Marks an open invite used by the new account; false when it was not open (any longer).
  virtual bool use_invite(const std::string& token_hash, Id used_by, TimePoint now) = 0;
};

// The board: categories and tasks.
class TasksTx {
 public:
  virtual ~TasksTx() = default;

  // Categories, in creation order.
  virtual std::vector<Category> list_categories(Id user_id) = 0;
  virtual std::optional<Category> find_category(Id user_id, Id id) = 0;
  virtual int64_t count_categories(Id user_id) = 0;
  virtual Category create_category(Id user_id, const std::string& name, const std::string& icon,
                                   TimePoint now) = 0;
  // Its tasks keep existing, without a category.
  virtual bool delete_category(Id user_id, Id id) = 0;
  // Tasks. Reads fill category, steps and reminder.
  virtual std::optional<Task> find_task(Id user_id, Id id) = 0;
  // The id of the user's task with that uid (canonical), if they have one.
  virtual std::optional<Id> find_task_id(Id user_id, const std::string& uid) = 0;
  // Tasks with day in [first, last], ordered by day, position, id.
  virtual std::vector<Task> list_tasks_between(Id user_id, DayNumber first, DayNumber last) = 0;
  // Tasks without a day, newest first.
  virtual std::vector<Task> list_inbox(Id user_id) = 0;
  // Open planned tasks (status TODO) with a day before `before`, but for the copies of routines
  // that still repeat: oldest day first, at most limit.
  virtual std::vector<Task> list_left_behind(Id user_id, DayNumber before, int limit) = 0;
  // When each of the user's done tasks completed at or after since, earliest first.
  virtual std::vector<TimePoint> list_completions(Id user_id, TimePoint since) = 0;
  // Highest position in one list (a day's important or regular tasks, or the inbox's).
  virtual std::optional<int64_t> max_position(Id user_id, std::optional<DayNumber> day,
                                              bool important) = 0;
  virtual int64_t count_open_important(Id user_id, DayNumber day) = 0;
  // Inserts the row fields of task (id, steps, reminder, category ignored); answers the new id.
  // A task without a uid gets a new random one; a uid the user already has is the caller's
  // mistake (the unique index refuses it).
  virtual Id insert_task(const Task& task) = 0;
  // Writes back every row field of task.
  virtual void update_task(const Task& task) = 0;
  virtual bool delete_task(Id user_id, Id id) = 0;
  // Search. Every write of a task or its steps keeps the task's search text (title, note, cue and
  // steps in the normal form of domain/search_text.hpp) up to date.
  // The user's tasks whose search text contains query (normalised, not empty), with their steps:
  // open ones (TODO, INBOX) before done ones, then by distance of their day from today (those
  // without a day after those with one), then newest first; at most limit.
  virtual std::vector<Task> search_tasks(Id user_id, const std::string& query, DayNumber today,
                                         int limit) = 0;
  // Writes the search text of up to limit tasks that have none (made before search existed);
  // answers how many.
  virtual int64_t fill_missing_search_text(int limit) = 0;

  // Routines. A routine has one open copy at most: inserting or reopening a second open copy
  // of one routine fails in the database (a unique index), whichever process tries.
  virtual Id insert_routine(const Routine& routine) = 0;
  virtual std::optional<Routine> find_routine(Id user_id, Id id) = 0;
  // Every routine of the user, ended ones too, in creation order.
  virtual std::vector<Routine> list_routines(Id user_id) = 0;
  virtual void set_routine_rule(Id user_id, Id id, const std::string& rule) = 0;
  virtual void end_routine(Id user_id, Id id, TimePoint now) = 0;
  // The open copies of the user's repeating routines with a day before `before`, with steps.
  virtual std::vector<Task> list_missed_copies(Id user_id, DayNumber before) = 0;
  // The open copy of the routine, if there is one.
  virtual std::optional<Id> find_open_copy(Id user_id, Id routine_id) = 0;
  virtual void add_routine_skip(Id user_id, const RoutineSkip& skip) = 0;
  // The due days from `since` on of the routine's copies (done or not) and skips, by day.
  virtual std::vector<RoutineDue> list_routine_dues(Id user_id, Id routine_id, DayNumber since) = 0;
  // Every skip of the user's routines, by routine and day.
  virtual std::vector<RoutineSkip> list_routine_skips(Id user_id) = 0;
};

// What hangs off a task: history, steps and the work timer's spans.
class TaskPartsTx {
 public:
  virtual ~TaskPartsTx() = default;

  // Every work span of the user's tasks completed at or after since, and the spans that started
  // at or after since of tasks not completed (one completed earlier has none later: reopening
  // clears completed_at); grouped by task, in order of start.
  virtual std::vector<TaskWorkSpan> list_work_spans(Id user_id, TimePoint since) = 0;
  virtual void add_history(Id task_id, const std::string& action,
                           const std::optional<std::string>& details, TimePoint now) = 0;
  virtual std::vector<HistoryEntry> list_history(Id task_id) = 0;
  virtual void delete_history_entry(Id task_id, Id entry_id) = 0;
  // Every task's history of one user in one read, by task id (tasks without history absent).
  virtual std::map<Id, std::vector<HistoryEntry>> list_user_history(Id user_id) = 0;
  virtual void add_work_span(Id task_id, TimePoint start, TimePoint end) = 0;
  // The rest of a user's board that a complete export carries, by task id, in one read each:
  // steps (with creation times) by position, work spans in order, and for each reminder whose
  // current time has gone out, when it went.
  virtual std::map<Id, std::vector<TaskStep>> list_user_steps(Id user_id) = 0;
  virtual std::map<Id, std::vector<WorkSpan>> list_user_work_spans(Id user_id) = 0;
  // Restoring a file: a step as it was (title, done, position, creation time); a reminder time
  // that had already gone out, so it is not sent again.
  virtual Id insert_step(Id task_id, const TaskStep& step) = 0;
  // Steps of a task the caller has checked is theirs.
  virtual std::vector<TaskStep> list_steps(Id task_id) = 0;
  virtual std::optional<TaskStep> find_step(Id task_id, Id step_id) = 0;
  virtual TaskStep add_step(Id task_id, const std::string& title, TimePoint now) = 0;
  virtual void update_step(Id task_id, const TaskStep& step) = 0;
  virtual bool delete_step(Id task_id, Id step_id) = 0;
};

// Reminders, push subscriptions and the pushes on their way.
class RemindersTx {
 public:
  virtual ~RemindersTx() = default;

  virtual std::map<Id, TimePoint> list_user_reminders_sent(Id user_id) = 0;
  virtual void mark_reminder_sent(Id task_id, TimePoint remind_at, TimePoint sent_at) = 0;
  virtual std::optional<TaskReminder> find_reminder(Id task_id) = 0;
  // Reminders of the user's open tasks due in [from, to], earliest first, at most limit.
  virtual std::vector<DueReminder> list_reminders_between(Id user_id, TimePoint from, TimePoint to,
                                                          int limit) = 0;
  virtual void set_reminder(Id task_id, const TaskReminder& reminder) = 0;
  virtual bool delete_reminder(Id task_id) = 0;
  // Push subscriptions. Upsert by endpoint: a browser has one. Its keys may change, its owner
  // never: false (and nothing written) when another user holds the endpoint.
  virtual bool upsert_push_subscription(const PushSubscription& sub) = 0;
  virtual bool delete_push_subscription(Id user_id, const std::string& endpoint) = 0;
  virtual std::vector<PushSubscription> list_push_subscriptions(Id user_id) = 0;
  // The push service said the endpoint is gone, whoever owned it.
  virtual void forget_push_endpoint(const std::string& endpoint) = 0;
  // A delivery to the subscription succeeded: it is no longer failing.
  virtual void push_delivered(Id subscription_id) = 0;
  // A delivery failed: marks the subscription failing since now unless it already was, and
  // removes it when it has been failing since before remove_before. True when removed.
  virtual bool push_failed(Id subscription_id, TimePoint now, TimePoint remove_before) = 0;
  // Pushes on their way. A claimed reminder becomes one for each subscription its owner has,
  // due at once, holding the message.
  virtual void queue_reminder_pushes(const DueReminder& reminder, const std::string& payload,
                                     TimePoint now) = 0;
  // Up to limit pushes due at now, earliest first, at most per_user of each person's, so one
  // person's backlog never crowds out another's; claims nothing.
  virtual std::vector<PendingPush> list_due_pushes(TimePoint now, int per_user, int limit) = 0;
  // Claims a due push for one attempt: counts it and keeps the push from everyone else until
  // `until`. False when another process claimed it first.
  virtual bool claim_push(Id push_id, TimePoint now, TimePoint until) = 0;
  // Its next attempt falls due at `at`.
  virtual void retry_push(Id push_id, TimePoint at) = 0;
  // Delivered, or given up.
  virtual void delete_push(Id push_id) = 0;
  // Drops pushes made before `before`, however far their attempts got; answers how many.
  virtual int64_t drop_pushes_before(TimePoint before) = 0;
  // Claims up to limit reminders of open tasks due in [since, now] and not claimed before, so
  // each is handed out once however many processes ask. Write transactions only.
  virtual std::vector<DueReminder> claim_due_reminders(TimePoint since, TimePoint now,
                                                       int limit) = 0;
};

// The vault.
class VaultTx {
 public:
  virtual ~VaultTx() = default;

  // Vault. One config per user; items in creation order.
  virtual std::optional<VaultConfig> find_vault(Id user_id) = 0;
  // False (and nothing written) when the user already has a vault.
  virtual bool create_vault(Id user_id, const VaultConfig& config, TimePoint now) = 0;
  virtual void update_vault(Id user_id, const VaultConfig& config, TimePoint now) = 0;
  virtual std::vector<VaultItem> list_vault_items(Id user_id) = 0;
  // In a write, also holds off other counts of the same user's items until commit, so that two
  // adds cannot both pass a cap.
  virtual int64_t count_vault_items(Id user_id) = 0;
  virtual Id insert_vault_item(Id user_id, const VaultItem& item, TimePoint now) = 0;
  virtual bool update_vault_item(Id user_id, Id id, const VaultSealed& sealed) = 0;
  virtual bool delete_vault_item(Id user_id, Id id) = 0;
};

// Kept answers (idempotency) and attempts counted against limits.
class LimitsTx {
 public:
  virtual ~LimitsTx() = default;

  // Answers kept for idempotent replay, per user and Idempotency-Key.
  virtual std::optional<StoredAnswer> find_answer(Id user_id, const std::string& key) = 0;
  // Inserts the answer, or replaces one for the same key created before replace_before. False
  // when a newer answer for the key exists (another request with the key got there first).
  virtual bool save_answer(Id user_id, const std::string& key, const StoredAnswer& answer,
                           TimePoint replace_before) = 0;
  // Forgets answers created before the given time; answers how many.
  virtual int64_t purge_answers(TimePoint before) = 0;
  // Attempts counted against a limit, per scope and key; each counts until its expiry.
  // Counts one (until expires_at) unless the key already has max attempts counting at now, and
  // answers whether it did; concurrent calls for one key, in any process, take turns.
  virtual bool count_attempt(const std::string& scope, const std::string& key, int max,
                             TimePoint now, TimePoint expires_at) = 0;
  // Removes the key's latest attempt.
  virtual void take_back_attempt(const std::string& scope, const std::string& key) = 0;
  // Forgets attempts expired at now; answers how many.
  virtual int64_t purge_attempts(TimePoint now) = 0;
};

// One transaction's view of the store: every area's operations, and the user lock they share.
class Tx : public AccountsTx,
           public TasksTx,
           public TaskPartsTx,
           public RemindersTx,
           public VaultTx,
           public LimitsTx,
           public AccessTx {
 public:
  // Puts this write transaction behind the other writes of the user, so that what it reads
  // next (the clock included) comes after them: PostgreSQL takes the user's row lock; SQLite's
  // writers are in line already. Every user-scoped operation does this itself.
  virtual void lock_user(Id user_id) = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  enum class Mode { read, write };
  // Runs fn in one transaction; commits when fn answers true, rolls back when it answers false
  // or throws. Write transactions are serialised. Transactions never nest: fn gets everything it
  // needs through its Tx. Throws StoreBusy when the database stays locked past the wait.
  virtual void transact(Mode mode, const std::function<bool(Tx&)>& fn) = 0;

  // Runs fn in a read transaction and answers what it answers.
  template <class F>
  auto read(F&& fn) {
    std::optional<decltype(fn(std::declval<Tx&>()))> out;
    transact(Mode::read, [&](Tx& tx) {
      out.emplace(fn(tx));
      return true;
    });
    return std::move(*out);
  }

  // Runs fn (answering a Result) in a write transaction, committed only when the result is ok.
  template <class F>
  auto write(F&& fn) {
    std::optional<decltype(fn(std::declval<Tx&>()))> out;
    transact(Mode::write, [&](Tx& tx) {
      out.emplace(fn(tx));
      return out->ok();
    });
    return std::move(*out);
  }
};

struct StoreOptions {
  int connections = 4;  // pool size: one per request thread is enough
  // How long a write waits for another writer's lock before StoreBusy.
  int busy_timeout_ms = 2000;
  // SQLite: FULL syncs every commit, so an answered write survives a power cut; NORMAL may lose
  // the last commits then (never corrupts).
  bool sqlite_synchronous_full = true;
  // SQLite: writes arriving together share one COMMIT (and fsync), each in its own savepoint.
  // Off only to measure what it saves.
  bool sqlite_group_commit = true;
};

// "sqlite:PATH" or a bare path; "postgres://…" or "postgresql://…". Applies pending migrations.
// Throws StoreError on failure.
std::unique_ptr<Store> open_store(const std::string& url, const StoreOptions& options = {});

// A consistent copy of a live SQLite database into the file `to` (written beside it, then
// renamed, so a failed backup never replaces a good one). Throws StoreError; for PostgreSQL
// the error says to use pg_dump.
void backup_database(const std::string& url, const std::string& to);

}  // namespace quorvia::server

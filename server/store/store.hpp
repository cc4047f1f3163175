// The one storage interface. Implementations (SQLite now, PostgreSQL later) keep all SQL to
// themselves and must pass the same contract tests (tests/store_contract_test.cpp).
//
// Rules live in domain/: they run inside one transaction (Store::transact) and use the
// primitive operations of Tx. Operations that take a user id only ever touch that user's rows.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/records.hpp"

namespace quorvia::server {

// Infrastructure failure (disk, corrupt file, lost connection): not a user error.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Tx {
 public:
  virtual ~Tx() = default;

  // Users. Emails are matched case-insensitively.
  virtual int64_t count_users() = 0;
  virtual std::optional<User> find_user(Id id) = 0;
  virtual std::optional<UserCredentials> find_user_by_email(const std::string& email) = 0;
  virtual std::optional<std::string> password_hash(Id user_id) = 0;
  // Empty when the email is taken.
  virtual std::optional<User> create_user(const NewUser& user) = 0;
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
  virtual std::optional<Id> find_task_by_client_op(Id user_id, const std::string& client_op_id) = 0;
  // Tasks with day in [first, last], ordered by day, position, id.
  virtual std::vector<Task> list_tasks_between(Id user_id, DayNumber first, DayNumber last) = 0;
  // Tasks without a day, newest first.
  virtual std::vector<Task> list_inbox(Id user_id) = 0;
  // Highest position in one list (a day's important or regular tasks, or the inbox's).
  virtual std::optional<int64_t> max_position(Id user_id, std::optional<DayNumber> day,
                                              bool important) = 0;
  virtual int64_t count_open_important(Id user_id, DayNumber day) = 0;
  // Inserts the row fields of task (id, steps, reminder, category ignored); answers the new id.
  virtual Id insert_task(const Task& task) = 0;
  // Writes back every row field of task.
  virtual void update_task(const Task& task) = 0;
  virtual bool delete_task(Id user_id, Id id) = 0;

  virtual void add_history(Id task_id, const std::string& action,
                           const std::optional<std::string>& details, TimePoint now) = 0;
  virtual std::vector<HistoryEntry> list_history(Id task_id) = 0;
  virtual void add_work_span(Id task_id, TimePoint start, TimePoint end) = 0;

  // Steps of a task the caller has checked is theirs.
  virtual std::vector<TaskStep> list_steps(Id task_id) = 0;
  virtual std::optional<TaskStep> find_step(Id task_id, Id step_id) = 0;
  virtual TaskStep add_step(Id task_id, const std::string& title, TimePoint now) = 0;
  virtual void update_step(Id task_id, const TaskStep& step) = 0;
  virtual bool delete_step(Id task_id, Id step_id) = 0;

  virtual std::optional<TaskReminder> find_reminder(Id task_id) = 0;
  virtual void set_reminder(Id task_id, const TaskReminder& reminder) = 0;
  virtual bool delete_reminder(Id task_id) = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  enum class Mode { read, write };
  // Runs fn in one transaction; commits when fn answers true, rolls back when it answers false
  // or throws. Write transactions are serialised. A read started while the same thread has a
  // transaction open may join that transaction; a write never nests inside another write.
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

// "sqlite:PATH" (or a bare path), or "postgres://…" / "postgresql://…" (a libpq URI).
// connections: at least two per request thread (a read may run a write beside it).
std::unique_ptr<Store> open_store(const std::string& url, int connections = 4);

}  // namespace quorvia::server

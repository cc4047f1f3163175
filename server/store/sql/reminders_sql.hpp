// Reminders, push subscriptions and the pushes on their way. The SQL both stores share (see
// base_tx.hpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "store/sql/base_tx.hpp"
#include "store/sql/rows.hpp"

namespace quorvia::server::sql {

template <class Conn, class Stmt, class Base>
class RemindersSql : public Base {
 public:
  using Base::Base;
  using Base::lock_user;

  // Maps each of the user's tasks to when its reminder was claimed, but only through a delivery
  // row whose remind_at equals the reminder's current one, so a reminder moved to a new time reads
  // as not sent.
  std::map<Id, TimePoint> list_user_reminders_sent(Id user_id) override {
    Stmt s(c_,
           "SELECT r.task_id, d.claimed_at FROM task_reminders r JOIN tasks t ON t.id = r.task_id "
           "JOIN reminder_deliveries d ON d.task_id = r.task_id AND d.remind_at = r.remind_at "
           "WHERE t.user_id = $1");
    s.bind(user_id);
    std::map<Id, TimePoint> out;
    while (s.step()) out.emplace(s.i64(0), s.time(1));
    return out;
  }

  // A second mark for the same reminder and time is dropped by ON CONFLICT, keeping the first
  // claimed_at.
  void mark_reminder_sent(Id task_id, TimePoint remind_at, TimePoint sent_at) override {
    Stmt s(c_,
           "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) VALUES ($1, $2, $3) "
           "ON CONFLICT DO NOTHING");
    s.bind(task_id).bind(remind_at).bind(sent_at).run();
  }

  std::optional<TaskReminder> find_reminder(Id task_id) override {
    Stmt s(c_, "SELECT remind_at, repeat FROM task_reminders WHERE task_id = $1");
    s.bind(task_id);
    if (!s.step()) return std::nullopt;
    return TaskReminder{s.time(0), s.text(1)};
  }

  // Both ends of BETWEEN count and DONE tasks are left out; delivery rows are not consulted, so
  // reminders already sent are listed too.
  std::vector<DueReminder> list_reminders_between(Id user_id, TimePoint from, TimePoint to,
                                                  int limit) override {
    Stmt s(c_,
           "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM task_reminders r "
           "JOIN tasks t ON t.id = r.task_id WHERE t.user_id = $1 AND r.remind_at BETWEEN $2 AND "
           "$3 AND t.status <> 'DONE' ORDER BY r.remind_at, r.task_id LIMIT $4");
    s.bind(user_id).bind(from).bind(to).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) out.push_back(read_due_reminder(s));
    return out;
  }

  // One reminder per task, and an existing one is overwritten. Delivery rows stay, and claims look
  // for a delivery with the same remind_at. So a new time makes the reminder due again, while
  // setting back a time already delivered does not.
  void set_reminder(Id task_id, const TaskReminder& r) override {
    Stmt s(c_,
           "INSERT INTO task_reminders (task_id, remind_at, repeat) VALUES ($1, $2, $3) "
           "ON CONFLICT (task_id) DO UPDATE SET remind_at = excluded.remind_at, repeat = "
           "excluded.repeat");
    s.bind(task_id).bind(r.remind_at).bind(r.repeat).run();
  }

  // True only when a reminder existed.
  bool delete_reminder(Id task_id) override {
    Stmt s(c_, "DELETE FROM task_reminders WHERE task_id = $1");
    s.bind(task_id).run();
    return s.changes() > 0;
  }

  // A new endpoint is inserted, and an endpoint the same user already holds gets fresh keys. An
  // endpoint held by another user fails the WHERE, so it is left as it is and the call returns
  // false.
  bool upsert_push_subscription(const PushSubscription& sub) override {
    Stmt s(c_,
           "INSERT INTO push_subscriptions (user_id, endpoint, p256dh, auth, created_at) "
           "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (endpoint) DO UPDATE SET p256dh = "
           "excluded.p256dh, auth = excluded.auth WHERE push_subscriptions.user_id = "
           "excluded.user_id");
    s.bind(sub.user_id).bind(sub.endpoint).bind(sub.p256dh).bind(sub.auth).bind(sub.created_at);
    s.run();
    return s.changes() > 0;
  }

  bool delete_push_subscription(Id user_id, const std::string& endpoint) override {
    Stmt s(c_, "DELETE FROM push_subscriptions WHERE user_id = $1 AND endpoint = $2");
    s.bind(user_id).bind(endpoint).run();
    return s.changes() > 0;
  }

  std::vector<PushSubscription> list_push_subscriptions(Id user_id) override {
    Stmt s(c_,
           "SELECT id, user_id, endpoint, p256dh, auth, created_at FROM push_subscriptions "
           "WHERE user_id = $1 ORDER BY id");
    s.bind(user_id);
    std::vector<PushSubscription> out;
    while (s.step())
      out.push_back({s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.time(5)});
    return out;
  }

  // Removes the endpoint whoever owns it, unlike delete_push_subscription.
  void forget_push_endpoint(const std::string& endpoint) override {
    Stmt s(c_, "DELETE FROM push_subscriptions WHERE endpoint = $1");
    s.bind(endpoint).run();
  }

  // A delivery ends the failing streak that push_failed counts from.
  void push_delivered(Id subscription_id) override {
    Stmt s(c_, "UPDATE push_subscriptions SET failing_since = NULL WHERE id = $1");
    s.bind(subscription_id);
    s.run();
  }

  // COALESCE keeps the start of the current failing streak, which push_delivered clears. The
  // delete then removes the subscription once that streak began before remove_before: a first
  // failure at 10:00 with remove_before at 11:00 deletes it and returns true.
  bool push_failed(Id subscription_id, TimePoint now, TimePoint remove_before) override {
    Stmt mark(c_,
              "UPDATE push_subscriptions SET failing_since = COALESCE(failing_since, $1) "
              "WHERE id = $2");
    mark.bind(now).bind(subscription_id);
    mark.run();
    Stmt gone(c_, "DELETE FROM push_subscriptions WHERE id = $1 AND failing_since < $2");
    gone.bind(subscription_id).bind(remove_before);
    gone.run();
    return gone.changes() > 0;
  }

  // Queues one pending push per subscription of the user, due now ($3 fills both times); a user
  // with no subscriptions gets none.
  void queue_reminder_pushes(const DueReminder& reminder, const std::string& payload,
                             TimePoint now) override {
    Stmt s(c_,
           "INSERT INTO pending_pushes (task_id, payload, next_attempt_at, created_at, "
           "subscription_id) SELECT $1, $2, $3, $3, id FROM push_subscriptions WHERE user_id = $4");
    s.bind(reminder.task_id).bind(payload).bind(now).bind(reminder.user_id).run();
  }

  // row_number ranks each user's due pushes by next_attempt_at and id, so at most per_user come
  // from one user before the overall limit applies. With per_user 2, a user with five due pushes
  // gives only the earliest two. The last six columns fill the nested PushSubscription.
  std::vector<PendingPush> list_due_pushes(TimePoint now, int per_user, int limit) override {
    Stmt s(c_,
           "SELECT id, task_id, payload, attempts, sid, user_id, endpoint, p256dh, auth, since "
           "FROM (SELECT p.id, p.task_id, p.payload, p.attempts, p.next_attempt_at, s.id AS sid, "
           "s.user_id, s.endpoint, s.p256dh, s.auth, s.created_at AS since, row_number() OVER "
           "(PARTITION BY s.user_id ORDER BY p.next_attempt_at, p.id) AS n FROM pending_pushes p "
           "JOIN push_subscriptions s ON s.id = p.subscription_id WHERE p.next_attempt_at <= $1) "
           "due WHERE n <= $2 ORDER BY next_attempt_at, id LIMIT $3");
    s.bind(now).bind(per_user).bind(limit);
    std::vector<PendingPush> out;
    while (s.step())
      out.push_back({s.i64(0),
                     s.i64(1),
                     s.text(2),
                     static_cast<int>(s.i64(3)),
                     {s.i64(4), s.i64(5), s.text(6), s.text(7), s.text(8), s.time(9)}});
    return out;
  }

  // Moving next_attempt_at to until leases the push: if neither retry_push nor delete_push
  // follows, it is due again at until, with the attempt already counted.
  bool claim_push(Id push_id, TimePoint now, TimePoint until) override {
    // The time is checked again in the UPDATE: at READ COMMITTED a second process that read the
    // push as due waits for the first one's claim and then finds it no longer due.
    Stmt s(c_,
           "UPDATE pending_pushes SET attempts = attempts + 1, next_attempt_at = $1 "
           "WHERE id = $2 AND next_attempt_at <= $3");
    s.bind(until).bind(push_id).bind(now).run();
    return s.changes() > 0;
  }

  void retry_push(Id push_id, TimePoint at) override {
    Stmt s(c_, "UPDATE pending_pushes SET next_attempt_at = $1 WHERE id = $2");
    s.bind(at).bind(push_id).run();
  }

  void delete_push(Id push_id) override {
    Stmt s(c_, "DELETE FROM pending_pushes WHERE id = $1");
    s.bind(push_id).run();
  }

  // Drops pushes by their created_at age, whatever their attempts or next attempt.
  int64_t drop_pushes_before(TimePoint before) override {
    Stmt s(c_, "DELETE FROM pending_pushes WHERE created_at < $1");
    s.bind(before).run();
    return s.changes();
  }

  // Fair between people: each claim takes at most kClaimPerUser of one person's due reminders,
  // their earliest, the first of every person before anyone's second; and none of a person
  // whose pushes already waiting reach kPendingPushesPerUser, so one person's burst waits in
  // task_reminders instead of growing pending_pushes (which every round reads) without bound.
  // One query on both stores; the dialect adds its lock clause (claim_lock_clause), so that a
  // process claiming at the same moment skips the rows held here instead of waiting. The
  // delivery row keeps a claimed reminder from coming back once the transaction commits; ON
  // CONFLICT covers a claim that committed between this snapshot and the lock.
  static constexpr int kClaimPerUser = 10;
  static constexpr int kPendingPushesPerUser = 100;
  // The inner query numbers each user's eligible reminders 1, 2, …, and ordering the outer rows by
  // that number first gives the fairness. With limit 3, user A having five due and user B one, the
  // claim is A's first, B's first, then A's second. Binding order: since, now,
  // kPendingPushesPerUser, kClaimPerUser, limit.
  std::vector<DueReminder> claim_due_reminders(TimePoint since, TimePoint now, int limit) override {
    // Built once per backend: its clause never changes.
    static const std::string sql =
        std::string(
            "SELECT r.task_id, t.user_id, t.title, r.remind_at FROM (SELECT r2.task_id, "
            "row_number() OVER (PARTITION BY t2.user_id ORDER BY r2.remind_at, r2.task_id) AS n "
            "FROM task_reminders r2 JOIN tasks t2 ON t2.id = r2.task_id "
            "WHERE r2.remind_at BETWEEN $1 AND $2 AND t2.status <> 'DONE' AND NOT EXISTS "
            "(SELECT 1 FROM reminder_deliveries d WHERE d.task_id = r2.task_id AND "
            "d.remind_at = r2.remind_at) AND t2.user_id NOT IN (SELECT s.user_id FROM "
            "pending_pushes p JOIN push_subscriptions s ON s.id = p.subscription_id "
            "GROUP BY s.user_id HAVING count(*) >= $3)) fair "
            "JOIN task_reminders r ON r.task_id = fair.task_id JOIN tasks t ON t.id = r.task_id "
            "WHERE fair.n <= $4 ORDER BY fair.n, r.remind_at, r.task_id LIMIT $5 ") +
        this->claim_lock_clause();
    // Statements are cached by the address of their text, so the text lives in a static whose
    // c_str() keeps one address for the program's life.
    Stmt s(c_, sql.c_str());
    s.bind(since).bind(now).bind(kPendingPushesPerUser).bind(kClaimPerUser).bind(limit);
    std::vector<DueReminder> out;
    while (s.step()) {
      DueReminder d = read_due_reminder(s);
      Stmt mark(c_,
                "INSERT INTO reminder_deliveries (task_id, remind_at, claimed_at) "
                "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING");
      mark.bind(d.task_id).bind(d.remind_at).bind(now).run();
      // No change means a delivery row already existed, claimed elsewhere after this snapshot, so
      // the reminder is left out of what this call returns.
      if (mark.changes() > 0) out.push_back(std::move(d));
    }
    return out;
  }

 protected:
  using Base::c_;
  using Base::one_i64;
  using Base::returned_id;
};

}  // namespace quorvia::server::sql

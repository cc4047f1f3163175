-- Web Push subscriptions: one row per browser endpoint, owned by whoever subscribed it last.
CREATE TABLE push_subscriptions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  endpoint TEXT NOT NULL UNIQUE,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX push_subscriptions_user ON push_subscriptions(user_id);

-- A reminder time that has been claimed for sending; a moved reminder is a new time and fires
-- again.
CREATE TABLE reminder_deliveries (
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  remind_at INTEGER NOT NULL,
  claimed_at INTEGER NOT NULL,
  PRIMARY KEY (task_id, remind_at)
);
CREATE INDEX task_reminders_due ON task_reminders(remind_at);

-- A push message on its way to one subscription: a due reminder becomes one row per subscription
-- of its owner, in the transaction that claims it. A failed delivery waits here for its next
-- attempt (never on a sending thread, and whichever process runs then sends it); the row goes
-- once delivered, after its last attempt, or when its subscription goes.
CREATE TABLE pending_pushes (
  id INTEGER PRIMARY KEY,
  subscription_id INTEGER NOT NULL REFERENCES push_subscriptions(id) ON DELETE CASCADE,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  payload TEXT NOT NULL,
  -- Attempts begun so far; a claim counts one, so a push that kills its sender is bounded too.
  attempts INTEGER NOT NULL DEFAULT 0,
  -- When it may be claimed: now for a new one, after the back-off for a failed one; a claim
  -- moves it past the time its sender needs, so a process that dies mid-send hands it back.
  next_attempt_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX pending_pushes_due ON pending_pushes(next_attempt_at);
CREATE INDEX pending_pushes_subscription ON pending_pushes(subscription_id);
CREATE INDEX pending_pushes_task ON pending_pushes(task_id);

-- The stuck prompt counts pushes since the last rescue; migrated_count stays the whole count.
-- Earlier tasks start from their history: the pushes after their last rescue, or all of them.
ALTER TABLE tasks ADD COLUMN pushes_since_rescue INTEGER NOT NULL DEFAULT 0;
UPDATE tasks SET pushes_since_rescue = CASE
  WHEN NOT EXISTS (SELECT 1 FROM task_history r WHERE r.task_id = tasks.id AND r.action = 'RESCUED')
    THEN migrated_count
  ELSE (SELECT count(*) FROM task_history h
        WHERE h.task_id = tasks.id AND h.action = 'MIGRATED'
          AND h.id > (SELECT max(r.id) FROM task_history r
                      WHERE r.task_id = tasks.id AND r.action = 'RESCUED'))
END
WHERE migrated_count > 0;

-- One-time sign-up links a person makes for someone else: only the token's SHA-256 is kept.
CREATE TABLE invites (
  id INTEGER PRIMARY KEY,
  created_by BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash BLOB NOT NULL UNIQUE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  used_at BIGINT,
  used_by BIGINT REFERENCES users(id) ON DELETE SET NULL
);
CREATE INDEX invites_created_by ON invites(created_by, expires_at);

-- Routines: repeating tasks. A routine holds its rule (JSON, as the API writes it); its copies are
-- ordinary tasks that name it. The next copy takes its values from the copy before, so the
-- routine keeps no template of its own.
CREATE TABLE routines (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  rule TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  ended_at INTEGER
);
CREATE INDEX routines_user ON routines(user_id);
ALTER TABLE tasks ADD COLUMN routine_id INTEGER REFERENCES routines(id) ON DELETE SET NULL;
-- The due day a copy was made for: a hand move changes its day, not what it counts for.
ALTER TABLE tasks ADD COLUMN routine_due INTEGER;
-- Never two open copies of one routine, whichever process makes them.
CREATE UNIQUE INDEX tasks_routine_open ON tasks(routine_id)
  WHERE routine_id IS NOT NULL AND status <> 'DONE';
CREATE INDEX tasks_routine ON tasks(routine_id, routine_due);
-- A skipped copy leaves the board; its due day stays here, counted as not done.
CREATE TABLE routine_skips (
  id INTEGER PRIMARY KEY,
  routine_id INTEGER NOT NULL REFERENCES routines(id) ON DELETE CASCADE,
  due_day INTEGER NOT NULL,
  skipped_at INTEGER NOT NULL
);
CREATE INDEX routine_skips_routine ON routine_skips(routine_id, due_day);
-- Every copy shows its routine's rule: a changed or stopped rule changes the board.
CREATE TRIGGER routines_board_update AFTER UPDATE ON routines BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = NEW.user_id;
END;

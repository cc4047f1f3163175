-- Accounts, sessions, categories and tasks.
-- Times are milliseconds since 1970 (UTC); days are day numbers since 1970-01-01.
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT,
  email_key TEXT UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  mobile TEXT,
  password_hash TEXT,
  important_slots INTEGER NOT NULL DEFAULT 3,
  calendar TEXT NOT NULL DEFAULT 'gregorian',
  week_start_day INTEGER NOT NULL DEFAULT 6,
  created_at INTEGER NOT NULL
);

CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash BLOB NOT NULL UNIQUE,
  user_agent TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);

CREATE TABLE categories (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  icon TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX categories_user ON categories(user_id, id);

CREATE TABLE tasks (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  note TEXT,
  day INTEGER,
  is_important INTEGER NOT NULL DEFAULT 0,
  type TEXT NOT NULL DEFAULT 'TASK',
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  estimate_min INTEGER,
  status TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0,
  migrated_count INTEGER NOT NULL DEFAULT 0,
  started_at INTEGER,
  start_count INTEGER NOT NULL DEFAULT 0,
  completed_at INTEGER,
  created_at INTEGER NOT NULL,
  client_op_id TEXT
);
CREATE INDEX tasks_user_day ON tasks(user_id, day, is_important, position, id);
CREATE UNIQUE INDEX tasks_client_op ON tasks(user_id, client_op_id) WHERE client_op_id IS NOT NULL;
CREATE INDEX tasks_category ON tasks(category_id);

CREATE TABLE task_steps (
  id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX task_steps_task ON task_steps(task_id, position, id);

CREATE TABLE task_reminders (
  task_id INTEGER PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  remind_at INTEGER NOT NULL,
  repeat TEXT NOT NULL DEFAULT 'NONE'
);

CREATE TABLE task_history (
  id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  action TEXT NOT NULL,
  details TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX task_history_task ON task_history(task_id, id);

CREATE TABLE task_work_spans (
  id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL
);
CREATE INDEX task_work_spans_task ON task_work_spans(task_id);

-- The vault: the service keeps only what the client sealed, plus the clear title and kind.
CREATE TABLE vault_configs (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  salt TEXT NOT NULL,
  verifier_encrypted TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE vault_items (
  -- Never reused: a re-key matches items by id, so a new item must not take a deleted one's.
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('SITE', 'BANK')),
  title TEXT NOT NULL,
  username TEXT,
  url_encrypted TEXT,
  secret_encrypted TEXT NOT NULL,
  note_encrypted TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX vault_items_user ON vault_items(user_id, id);

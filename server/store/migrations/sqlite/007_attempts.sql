-- Attempts counted against a limit (sign-ins, hand-outs of the vault verifier, …), one row per
-- attempt, kept in the database so that every service process counts the same attempts. A row
-- counts until expires_at (its time plus the limit's window); expired rows are purged.
CREATE TABLE attempts (
  id INTEGER PRIMARY KEY,
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX attempts_key ON attempts (scope, key, expires_at);
CREATE INDEX attempts_expiry ON attempts (expires_at);

-- Ways into a board besides a session: personal API tokens (limited to named scopes), private
-- calendar feeds (read-only, no sign-in), and accounts linked to an OpenID Connect provider.
-- Tokens and feed secrets are stored only as their SHA-256.
CREATE TABLE api_tokens (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash BLOB NOT NULL UNIQUE,
  name TEXT NOT NULL,
  scopes TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER
);
CREATE INDEX api_tokens_user ON api_tokens(user_id, id);

CREATE TABLE calendar_feeds (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  secret_hash BLOB NOT NULL UNIQUE,
  name TEXT NOT NULL,
  scope TEXT NOT NULL,
  show_titles INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  -- What the feed last answered (its SHA-256, base64url) and since when: its ETag and Last-Modified.
  content_hash TEXT,
  changed_at INTEGER
);
CREATE INDEX calendar_feeds_user ON calendar_feeds(user_id, id);

CREATE TABLE oidc_identities (
  issuer TEXT NOT NULL,
  subject TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (issuer, subject)
);
CREATE INDEX oidc_identities_user ON oidc_identities(user_id);

-- A sign-in on its way through the provider: the browser may come back to another instance.
CREATE TABLE oidc_logins (
  state_hash BLOB PRIMARY KEY,
  nonce TEXT NOT NULL,
  verifier TEXT NOT NULL,
  link_user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  return_to TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);

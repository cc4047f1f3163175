-- Search: each task's title, note, cue and steps in the search normal form, one field a line
-- (the normal form has no line breaks, so no match spans two fields). The service writes it on
-- every change of those fields and fills it at start for tasks that have none: the normal form
-- is written in C++ once, not again in SQL.
CREATE TABLE task_search (
  task_id BIGINT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX task_search_user ON task_search(user_id);
-- Trigrams serve LIKE '%…%' for patterns of three or more characters. The extension is one per
-- database: it goes into public when it can, not into whichever schema the service's search path
-- names first (dropping that schema would take every other schema's trigram index with it), and
-- the operator class is named with the schema it is in. Migrations take turns (an advisory
-- lock), so two never both create it.
DO $$
DECLARE
  home name;
BEGIN
  SELECT n.nspname INTO home FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
    WHERE e.extname = 'pg_trgm';
  IF home IS NULL THEN
    IF EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'public') THEN
      CREATE EXTENSION pg_trgm SCHEMA public;
    ELSE
      CREATE EXTENSION pg_trgm;
    END IF;
    SELECT n.nspname INTO home FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
      WHERE e.extname = 'pg_trgm';
  END IF;
  EXECUTE format('CREATE INDEX task_search_body ON task_search USING gin (body %I.gin_trgm_ops)',
                 home);
END
$$;

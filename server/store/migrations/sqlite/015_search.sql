-- Search: each task's title, note, cue and steps in the search normal form, one field a line
-- (the normal form has no line breaks, so no match spans two fields). The service writes it on
-- every change of those fields and fills it at start for tasks that have none: the normal form
-- is written in C++ once, not again in SQL.
CREATE TABLE task_search (
  task_id INTEGER PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX task_search_user ON task_search(user_id);
-- Trigrams find a substring of three or more characters without reading every row; the text is
-- folded already, so the tokenizer must not fold it again.
CREATE VIRTUAL TABLE task_search_fts USING fts5(
  body, content='task_search', content_rowid='task_id', tokenize='trigram case_sensitive 1'
);
CREATE TRIGGER task_search_ai AFTER INSERT ON task_search BEGIN
  INSERT INTO task_search_fts(rowid, body) VALUES (new.task_id, new.body);
END;
CREATE TRIGGER task_search_ad AFTER DELETE ON task_search BEGIN
  INSERT INTO task_search_fts(task_search_fts, rowid, body) VALUES ('delete', old.task_id, old.body);
END;
CREATE TRIGGER task_search_au AFTER UPDATE ON task_search BEGIN
  INSERT INTO task_search_fts(task_search_fts, rowid, body) VALUES ('delete', old.task_id, old.body);
  INSERT INTO task_search_fts(rowid, body) VALUES (new.task_id, new.body);
END;

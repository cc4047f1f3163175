-- A start cue: "when X, I'll start", the plan that makes starting easier.
ALTER TABLE tasks ADD COLUMN cue TEXT;

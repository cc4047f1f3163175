-- A task's lasting identity, made by the device that captured it (or by the service when the
-- create names none), so a device can name a task before the service has answered it. Unique per
-- person only: two people's devices never need to agree.
-- The volatile default gives each existing row a random UUID of its own; later rows bring theirs.
ALTER TABLE tasks ADD COLUMN uid TEXT NOT NULL DEFAULT gen_random_uuid()::text;
ALTER TABLE tasks ALTER COLUMN uid DROP DEFAULT;
CREATE UNIQUE INDEX tasks_user_uid ON tasks(user_id, uid);

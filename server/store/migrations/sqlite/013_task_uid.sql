-- A task's lasting identity, made by the device that captured it (or by the service when the
-- create names none), so a device can name a task before the service has answered it. Unique per
-- person only: two people's devices never need to agree.
ALTER TABLE tasks ADD COLUMN uid TEXT NOT NULL DEFAULT '';
-- Random version 4 UUIDs for the tasks made before.
UPDATE tasks SET uid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' ||
  substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) ||
  substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)));
CREATE UNIQUE INDEX tasks_user_uid ON tasks(user_id, uid);

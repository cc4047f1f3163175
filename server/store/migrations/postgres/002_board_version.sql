-- A counter per user that moves whenever anything shown on that user's board changes, so a
-- rendered week can be reused until the board changes (by any process sharing the database).
ALTER TABLE users ADD COLUMN board_version BIGINT NOT NULL DEFAULT 0;

CREATE FUNCTION board_changed_by_task() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE users SET board_version = board_version + 1
   WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.user_id ELSE NEW.user_id END;
  RETURN NULL;
END $$;

-- Steps and reminders belong to a task; the task's owner is the user whose board moved.
CREATE FUNCTION board_changed_by_task_part() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE users SET board_version = board_version + 1
   WHERE id = (SELECT user_id FROM tasks
                WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.task_id ELSE NEW.task_id END);
  RETURN NULL;
END $$;

CREATE TRIGGER tasks_board AFTER INSERT OR UPDATE OR DELETE ON tasks
  FOR EACH ROW EXECUTE FUNCTION board_changed_by_task();
CREATE TRIGGER steps_board AFTER INSERT OR UPDATE OR DELETE ON task_steps
  FOR EACH ROW EXECUTE FUNCTION board_changed_by_task_part();
CREATE TRIGGER reminders_board AFTER INSERT OR UPDATE OR DELETE ON task_reminders
  FOR EACH ROW EXECUTE FUNCTION board_changed_by_task_part();
-- A new category shows on no task yet; renaming or deleting one does.
CREATE TRIGGER categories_board AFTER UPDATE OR DELETE ON categories
  FOR EACH ROW EXECUTE FUNCTION board_changed_by_task();

-- A counter per user that moves whenever anything shown on that user's board changes, so a
-- rendered week can be reused until the board changes (by any process sharing the database).
ALTER TABLE users ADD COLUMN board_version INTEGER NOT NULL DEFAULT 0;

CREATE TRIGGER tasks_board_insert AFTER INSERT ON tasks BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = NEW.user_id;
END;
CREATE TRIGGER tasks_board_update AFTER UPDATE ON tasks BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = NEW.user_id;
END;
CREATE TRIGGER tasks_board_delete AFTER DELETE ON tasks BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = OLD.user_id;
END;

CREATE TRIGGER steps_board_insert AFTER INSERT ON task_steps BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = NEW.task_id);
END;
CREATE TRIGGER steps_board_update AFTER UPDATE ON task_steps BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = NEW.task_id);
END;
CREATE TRIGGER steps_board_delete AFTER DELETE ON task_steps BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = OLD.task_id);
END;

CREATE TRIGGER reminders_board_insert AFTER INSERT ON task_reminders BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = NEW.task_id);
END;
CREATE TRIGGER reminders_board_update AFTER UPDATE ON task_reminders BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = NEW.task_id);
END;
CREATE TRIGGER reminders_board_delete AFTER DELETE ON task_reminders BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = (SELECT user_id FROM tasks WHERE id = OLD.task_id);
END;

CREATE TRIGGER categories_board_update AFTER UPDATE ON categories BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = NEW.user_id;
END;
CREATE TRIGGER categories_board_delete AFTER DELETE ON categories BEGIN
  UPDATE users SET board_version = board_version + 1 WHERE id = OLD.user_id;
END;

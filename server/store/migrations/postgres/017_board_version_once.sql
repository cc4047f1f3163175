-- The board version moves once per transaction, not once per row. Each bump is an UPDATE of the
-- same users row, and PostgreSQL keeps every version of a row that a transaction wrote until it
-- ends: an import of thousands of rows walked an ever longer chain at each bump (quadratic). One
-- committed bump is all a reader needs. The transaction-local setting remembers the user last
-- bumped (it rolls back with a savepoint, as the UPDATE does); a transaction that moves between
-- users' boards merely bumps again.
CREATE FUNCTION board_bump(uid BIGINT) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF uid IS NULL OR current_setting('quorvia.board_bumped', true) = uid::text THEN
    RETURN;
  END IF;
  UPDATE users SET board_version = board_version + 1 WHERE id = uid;
  PERFORM set_config('quorvia.board_bumped', uid::text, true);
END $$;

CREATE OR REPLACE FUNCTION board_changed_by_task() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM board_bump(CASE WHEN TG_OP = 'DELETE' THEN OLD.user_id ELSE NEW.user_id END);
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION board_changed_by_task_part() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM board_bump((SELECT user_id FROM tasks
                       WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.task_id ELSE NEW.task_id END));
  RETURN NULL;
END $$;

-- Creates repeated by the client are recognised by their kept answers (idempotency_keys): this
-- column was last written before those existed, and nothing reads it.
DROP INDEX tasks_client_op;
ALTER TABLE tasks DROP COLUMN client_op_id;

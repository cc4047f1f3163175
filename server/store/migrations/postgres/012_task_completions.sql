-- What a person finished lately (capacity, learned estimates) is found without reading their
-- whole history.
CREATE INDEX tasks_user_completed ON tasks(user_id, completed_at);

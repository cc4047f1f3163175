-- Since when deliveries to an endpoint have failed without a success in between; an endpoint
-- that keeps failing for a day is dropped.
ALTER TABLE push_subscriptions ADD COLUMN failing_since BIGINT;

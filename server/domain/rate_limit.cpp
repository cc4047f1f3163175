/*
 * Thin wrappers that hand counting to the store; a limit of zero or less never touches the
 * database.
 */
#include "domain/rate_limit.hpp"

namespace quorvia::server {

bool AttemptLimiter::try_count(Tx& tx, const std::string& key, TimePoint now) const {
  if (max_ <= 0) return true;
  return tx.count_attempt(scope_, key, max_, now, now + window_);
}

void AttemptLimiter::take_back(Tx& tx, const std::string& key) const {
  if (max_ <= 0) return;
  tx.take_back_attempt(scope_, key);
}

void purge_attempts(Store& store, TimePoint now) {
  // Runs alone, in its own write transaction.
  store.transact(Store::Mode::write, [&](Tx& tx) {
    tx.purge_attempts(now);
    return true;
  });
}

}  // namespace quorvia::server

#pragma once
#include <chrono>
#include <string>

#include "common/time.hpp"
#include "store/store.hpp"

namespace quorvia::server {

// Counts attempts per key in a sliding window. The attempts live in the database, so every
// service process over one database counts the same ones; checking and counting are one step of
// the caller's write transaction, so concurrent attempts (in any process) cannot all pass the
// check before any of them is counted.
class AttemptLimiter {
 public:
  // scope names this limit's attempts in the database (one scope per limit); max_attempts 0 is
  // unlimited.
  AttemptLimiter(std::string scope, int max_attempts, std::chrono::milliseconds window)
      : scope_(std::move(scope)), max_(max_attempts), window_(window) {}
  // In a write transaction. False (and nothing counted) when the key has used up its window.
  bool try_count(Tx& tx, const std::string& key, TimePoint now) const;
  // Takes back the key's latest counted attempt (one that turned out to be allowed to succeed).
  void take_back(Tx& tx, const std::string& key) const;

 private:
  std::string scope_;
  int max_;
  std::chrono::milliseconds window_;
};

// Forgets the attempts that no longer count against any limit (run now and then in the
// background).
void purge_attempts(Store& store, TimePoint now);

}  // namespace quorvia::server

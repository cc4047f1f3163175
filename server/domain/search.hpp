// Search over the caller's tasks: open and done, on any day or in the inbox.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/search_text.hpp"
#include "store/store.hpp"

namespace quorvia::server {

inline constexpr int kSearchMaxLimit = 50;
inline constexpr int kSearchDefaultLimit = 20;
inline constexpr std::size_t kSearchMaxQuery = 200;  // characters, after trimming

struct SearchMatch {
  const char* field;          // "title", "note", "cue" or "step"
  std::optional<Id> step_id;  // when field is "step"
  Utf16Range range;           // in the stored text, in UTF-16 units
};
struct SearchHit {
  Task task;
  std::vector<SearchMatch> matches;  // at least one
};

// The caller's tasks that hold query (trimmed, checked) anywhere in their title, note, cue or
// steps, compared in the search normal form; open before done, then nearest to today, then
// newest; at most limit. A query that normalises to nothing (only marks) finds nothing.
std::vector<SearchHit> search_tasks(Tx& tx, const Caller& caller, const std::string& query,
                                    int limit, DayNumber today);

}  // namespace quorvia::server

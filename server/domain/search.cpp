#include "domain/search.hpp"

namespace quorvia::server {
namespace {

// The normal form keeps single spaces; the ends of a query are not part of what it asks for.
std::string trim_spaces(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void add_matches(std::vector<SearchMatch>& out, const char* field, std::optional<Id> step_id,
                 const std::string& text, const std::string& query) {
  for (const auto& range : find_search_matches(text, query)) out.push_back({field, step_id, range});
}

}  // namespace

std::vector<SearchHit> search_tasks(Tx& tx, const Caller& caller, const std::string& query,
                                    int limit, DayNumber today) {
  const std::string needle = trim_spaces(normalise_search_text(query));
  std::vector<SearchHit> hits;
  if (needle.empty()) return hits;
  for (auto& task : tx.search_tasks(caller.user.id, needle, today, limit)) {
    SearchHit hit;
    add_matches(hit.matches, "title", std::nullopt, task.title, needle);
    if (task.note) add_matches(hit.matches, "note", std::nullopt, *task.note, needle);
    if (task.cue) add_matches(hit.matches, "cue", std::nullopt, *task.cue, needle);
    for (const auto& step : task.steps)
      add_matches(hit.matches, "step", step.id, step.title, needle);
    // The store matched the same normal form; a task it found always has a range to mark.
    if (hit.matches.empty()) continue;
    hit.task = std::move(task);
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace quorvia::server

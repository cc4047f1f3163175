#include "domain/export.hpp"

#include "api/context.hpp"
#include "api/ical.hpp"
#include "api/json.hpp"

namespace quorvia::server {

namespace {

json time_or_null(const std::optional<TimePoint>& t) {
  return t ? json(format_iso8601(*t)) : json(nullptr);
}

template <class T>
const T* find_in(const std::map<Id, T>& by_task, Id id) {
  auto it = by_task.find(id);
  return it == by_task.end() ? nullptr : &it->second;
}

// Beyond what the board's answers carry, the file keeps what a restore needs to rebuild the
// account as it was: creation times, step order, tracked time and which reminders went out.
json export_json(const DataExport& data, TimePoint now) {
  json categories = json::array();
  for (const auto& c : data.categories) {
    json category = to_json(c);
    category["created_at"] = format_iso8601(c.created_at);
    categories.push_back(std::move(category));
  }
  json tasks = json::array();
  for (const auto& t : data.tasks) {
    json task = json::parse(to_json(t).text);
    json steps = json::array();
    if (const auto* list = find_in(data.steps, t.id))
      for (const auto& s : *list)
        steps.push_back({{"id", s.id},
                         {"title", s.title},
                         {"done", s.done},
                         {"position", s.position},
                         {"created_at", format_iso8601(s.created_at)}});
    task["steps"] = std::move(steps);
    if (t.reminder) {
      const TimePoint* sent = find_in(data.reminders_sent, t.id);
      task["reminder"]["sent_at"] = time_or_null(sent ? std::optional(*sent) : std::nullopt);
    }
    json history = json::array();
    if (const auto* entries = find_in(data.history, t.id))
      for (const auto& h : *entries) history.push_back(to_json(h));
    task["history"] = std::move(history);
    json spans = json::array();
    if (const auto* list = find_in(data.work_spans, t.id))
      for (const auto& w : *list)
        spans.push_back({{"started_at", format_iso8601(w.started_at)},
                         {"ended_at", format_iso8601(w.ended_at)}});
    task["work_spans"] = std::move(spans);
    tasks.push_back(std::move(task));
  }
  json vault = nullptr;
  if (data.vault) {
    json items = json::array();
    for (const auto& item : data.vault_items) items.push_back(to_json(item));
    vault = {{"salt", data.vault->salt},
             {"verifier_encrypted", data.vault->verifier_encrypted},
             {"items", std::move(items)}};
  }
  return {{"format", "quorvia-export"},
          {"version", 1},
          {"exported_at", format_iso8601(now)},
          {"user", to_json(data.user)},
          {"categories", std::move(categories)},
          {"tasks", std::move(tasks)},
          {"vault", std::move(vault)}};
}

// A person's whole board: no cache along the way may keep a copy.
Response private_download(Response r) {
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace

void add_export_routes(Router& r, Api& api) {
  r.add("GET", "/export", reads(api, [&api](Request&, Tx& tx, const Caller& caller) {
          return private_download(
              json_response(200, export_json(read_export(tx, caller), api.now())));
        }));
  r.add("GET", "/export.ics", reads(api, [&api](Request&, Tx& tx, const Caller& caller) {
          auto tasks = calendar_tasks(tx, caller);
          Response res;
          res.content_type = "text/calendar; charset=utf-8";
          res.body = tasks_calendar(tasks, api.now());
          return private_download(std::move(res));
        }));
}

}  // namespace quorvia::server

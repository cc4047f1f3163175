#include "domain/export.hpp"

#include "api/context.hpp"
#include "api/ical.hpp"
#include "api/json.hpp"

namespace quorvia::server {

namespace {

json export_json(const DataExport& data, TimePoint now) {
  json categories = json::array();
  for (const auto& c : data.categories) categories.push_back(to_json(c));
  json tasks = json::array();
  for (const auto& t : data.tasks) {
    json task = json::parse(to_json(t).text);
    json history = json::array();
    if (auto it = data.history.find(t.id); it != data.history.end())
      for (const auto& h : it->second) history.push_back(to_json(h));
    task["history"] = std::move(history);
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

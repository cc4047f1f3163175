#include "domain/export.hpp"

#include "api/context.hpp"
#include "api/ical.hpp"
#include "api/json.hpp"

namespace quorvia::server {

namespace {

// Written as text piece by piece: a document tree of a large board took ten times its size.
std::string export_json(const DataExport& data, TimePoint now) {
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string out =
      "{\"format\":\"quorvia-export\",\"version\":1,\"exported_at\":" + dump(format_iso8601(now)) +
      ",\"user\":" + dump(to_json(data.user)) + ",\"categories\":[";
  for (size_t i = 0; i < data.categories.size(); ++i)
    out += (i ? "," : "") + dump(to_json(data.categories[i]));
  out += "],\"tasks\":[";
  for (size_t i = 0; i < data.tasks.size(); ++i) {
    const Task& t = data.tasks[i];
    std::string task = to_json(t).text;
    task.pop_back();  // the closing brace: the history goes in first
    out += (i ? "," : "") + task + ",\"history\":[";
    if (auto it = data.history.find(t.id); it != data.history.end())
      for (size_t h = 0; h < it->second.size(); ++h)
        out += (h ? "," : "") + dump(to_json(it->second[h]));
    out += "]}";
  }
  out += "],\"vault\":";
  if (!data.vault) return out + "null}";
  out += "{\"salt\":" + dump(data.vault->salt) +
         ",\"verifier_encrypted\":" + dump(data.vault->verifier_encrypted) + ",\"items\":[";
  for (size_t i = 0; i < data.vault_items.size(); ++i)
    out += (i ? "," : "") + dump(to_json(data.vault_items[i]));
  return out + "]}}";
}

// A person's whole board: no cache along the way may keep a copy.
Response private_download(Response r) {
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace

void add_export_routes(Router& r, Api& api) {
  r.add(
      "GET", "/export",
      [&api](Request& req) {
        // One export per person at a time; the next waits for none, it is refused.
        auto who = api.caller_id(req);
        if (auto* refused = std::get_if<Response>(&who)) return *refused;
        Id user = std::get<Id>(who);
        auto turn = api.take_turn("export", user);
        if (!turn)
          return error_response(
              {ErrorKind::too_many, "An export is already running. Wait for it to finish."});
        // The export holds the vault's verifier: it counts as one hand-out of it.
        if (!api.vault_unlock_info.try_count(std::to_string(user), api.now()))
          return error_response(
              {ErrorKind::too_many,
               "Too many exports and vault unlocks. Wait a minute and try again."});
        return api.read(req, [&](Tx& tx, const Caller& caller) {
          return private_download(
              json_response(200, JsonText{export_json(read_export(tx, caller), api.now())}));
        });
      },
      Router::Runs::on_slow_pool);
  r.add("GET", "/export.ics", reads(api, [&api](Request&, Tx& tx, const Caller& caller) {
          auto tasks = calendar_tasks(tx, caller);
          Response res;
          res.content_type = "text/calendar; charset=utf-8";
          res.body = tasks_calendar(tasks, api.now());
          return private_download(std::move(res));
        }));
}

}  // namespace quorvia::server

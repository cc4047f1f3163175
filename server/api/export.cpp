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
json task_json(const DataExport& data, const Task& t) {
  json task = json::parse(to_json(t).text);
  if (t.routine_due) task["routine_due"] = format_day_key(*t.routine_due);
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
      spans.push_back(
          {{"started_at", format_iso8601(w.started_at)}, {"ended_at", format_iso8601(w.ended_at)}});
  task["work_spans"] = std::move(spans);
  return task;
}

// Written to the client a task at a time as the file is made: neither a document tree nor the
// text of a whole large board is ever held. Stops early (false) once the client is gone.
bool write_export(const DataExport& data, TimePoint now, const BodyWriter& out) {
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  if (!out("{\"format\":\"quorvia-export\",\"version\":1,\"exported_at\":" +
           dump(format_iso8601(now)) + ",\"user\":" + dump(to_json(data.user)) +
           ",\"categories\":["))
    return false;
  for (size_t i = 0; i < data.categories.size(); ++i) {
    json category = to_json(data.categories[i]);
    category["created_at"] = format_iso8601(data.categories[i].created_at);
    if (!out((i ? "," : "") + dump(category))) return false;
  }
  // Routines before the tasks that name them; a stopped one keeps its rule too.
  if (!out("],\"routines\":[")) return false;
  for (size_t i = 0; i < data.routines.size(); ++i) {
    const Routine& r = data.routines[i];
    json skipped = json::array();
    for (const auto& k : data.routine_skips)
      if (k.routine_id == r.id) skipped.push_back(format_day_key(k.due));
    json routine = {{"id", r.id},
                    {"rule", json::parse(r.rule)},
                    {"created_at", format_iso8601(r.created_at)},
                    {"ended_at", time_or_null(r.ended_at)},
                    {"skipped", std::move(skipped)}};
    if (!out((i ? "," : "") + dump(routine))) return false;
  }
  if (!out("],\"tasks\":[")) return false;
  for (size_t i = 0; i < data.tasks.size(); ++i)
    if (!out((i ? "," : "") + dump(task_json(data, data.tasks[i])))) return false;
  if (!out("],\"vault\":")) return false;
  if (!data.vault) return out("null}");
  if (!out("{\"salt\":" + dump(data.vault->salt) +
           ",\"verifier_encrypted\":" + dump(data.vault->verifier_encrypted) + ",\"items\":["))
    return false;
  for (size_t i = 0; i < data.vault_items.size(); ++i)
    if (!out((i ? "," : "") + dump(to_json(data.vault_items[i])))) return false;
  return out("]}}");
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
        if (!api.count_attempt(api.vault_unlock_info, std::to_string(user)))
          return error_response(
              {ErrorKind::too_many,
               "Too many exports and vault unlocks. Wait a minute and try again."});
        // The file is written as it is read, inside the one read transaction; the turn is held
        // until the last piece went out.
        Response res = private_download(Response{});
        res.stream = [&api, req, held = std::make_shared<Api::Turn>(std::move(*turn))](
                         const BodyWriter& out) mutable {
          return api.read(req, [&](Tx& tx, const Caller& caller) {
            write_export(read_export(tx, caller), api.now(), out);
            return Response{};
          });
        };
        return res;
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

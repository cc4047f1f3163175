/*
 * Routes for tasks: reading the week board, the inbox and the left-behind list; creating, changing
 * and deleting tasks; and actions on single copies and on routines. The helpers in the anonymous
 * namespace turn a JSON body into a typed request, or into an invalid error of one sentence. Each
 * route then calls one domain function and passes its Result to respond, using task_json or
 * another serializer. Week reads first look in api.weeks under the user, the first day, the board
 * version and today, and read the store only on a miss.
 */
#include "api/context.hpp"
#include "api/json.hpp"
#include "api/json_writer.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/uuid.hpp"
#include "domain/password.hpp"
#include "domain/relief.hpp"
#include "domain/week.hpp"

#include <cstdint>
#include <set>

namespace quorvia::server {
namespace {

// Passed as the serializer by the routes below that answer with a single task.
JsonText task_json(const Task& t) { return to_json(t); }

// Compares the value with each entry of kTaskTypes and returns a copy of the entry that matches;
// any other value, including one that isn't a string, gets one fixed error.
Result<std::string> task_type(const json& v) {
  if (v.is_string())
    for (const char* t : kTaskTypes)
      if (v == t) return std::string(t);
  return invalid("type must be one of TASK, APPOINTMENT, SHOPPING, CALL, ERRAND, FINANCE.");
}

Result<std::optional<Id>> category_ref(const json& v) {
  // Null is a success that means no category, which is different from an error.
  if (v.is_null()) return std::optional<Id>{};
  // Ids start at 1, so 0 and negative numbers are refused with a message about categories.
  auto id = int_field(v, "category_id", 1, INT64_MAX);
  if (!id) return invalid("category_id must be a category's id or null.");
  return std::optional<Id>(id.value());
}

// Null means no day; any other value must pass day_field, whose error passes through unchanged.
Result<std::optional<DayNumber>> optional_day(const json& v) {
  if (v.is_null()) return std::optional<DayNumber>{};
  auto d = day_field(v, "day");
  if (!d) return d.error();
  return std::optional<DayNumber>(d.value());
}

Result<NewTask> parse_new_task(const json& b) {
  NewTask t;
  // The title is the only required field; a missing one reaches title_field as null.
  auto title = title_field(b.value("title", json()), "title", "Title", kMaxTitleLength);
  if (!title) return title.error();
  t.title = title.value();
  // Unlike is_important, type and uid, day keeps an explicit null and passes it on as an empty
  // optional; category_id below does the same.
  if (b.contains("day")) {
    auto d = optional_day(b["day"]);
    if (!d) return d.error();
    t.day = d.value();
  }
  // is_important and type treat null the same as absent and leave the NewTask default in place.
  if (b.contains("is_important") && !b["is_important"].is_null()) {
    auto v = bool_field(b["is_important"], "is_important");
    if (!v) return v.error();
    t.is_important = v.value();
  }
  if (b.contains("type") && !b["type"].is_null()) {
    auto v = task_type(b["type"]);
    if (!v) return v.error();
    t.type = v.value();
  }
  if (b.contains("category_id")) {
    auto v = category_ref(b["category_id"]);
    if (!v) return v.error();
    t.category_id = v.value();
  }
  if (b.contains("uid") && !b["uid"].is_null()) {
    const auto& uid = b["uid"];
    // A uid that isn't a string, or that canonical_uuid can't read, fails; a valid one is stored
    // in the form canonical_uuid returns.
    auto canonical =
        uid.is_string() ? canonical_uuid(uid.get_ref<const std::string&>()) : std::nullopt;
    if (!canonical) return invalid("uid must be a UUID like 0f8fad5b-d9cb-469f-a165-70867728950e.");
    t.uid = std::move(*canonical);
  }
  // repeat is copied as it was sent, with no check in this function.
  if (b.contains("repeat") && !b["repeat"].is_null()) t.repeat = b["repeat"];
  if (b.contains("client_op_id") && !b["client_op_id"].is_null()) {
    const auto& op = b["client_op_id"];
    // This limit counts bytes, not characters, unlike the note and title checks.
    if (!op.is_string() || op.get_ref<const std::string&>().empty() ||
        op.get_ref<const std::string&>().size() > 200)
      return invalid("client_op_id must be text of at most 200 characters.");
    // Checked only: it is the request's replay key (api/idempotency.hpp).
  }
  return t;
}

// An absent or null field gives an empty optional rather than an error, so the field is optional.
Result<std::optional<std::string>> uid_field(const json& b, const char* name) {
  if (!b.contains(name) || b[name].is_null()) return std::optional<std::string>{};
  const auto& uid = b[name];
  auto canonical =
      uid.is_string() ? canonical_uuid(uid.get_ref<const std::string&>()) : std::nullopt;
  if (!canonical)
    return invalid(std::string(name) +
                   " must be a UUID like 0f8fad5b-d9cb-469f-a165-70867728950e.");
  return canonical;
}

// The body of a complete or skip: what the device already shows as the routine's next copy.
Result<NextCopy> parse_next_copy(const json& b) {
  NextCopy next;
  // next_uid becomes an empty optional when it is absent; next_day is set only when it is present
  // and not null.
  auto uid = uid_field(b, "next_uid");
  if (!uid) return uid.error();
  next.uid = std::move(uid.value());
  if (b.contains("next_day") && !b["next_day"].is_null()) {
    auto d = day_field(b["next_day"], "next_day");
    if (!d) return d.error();
    next.day = d.value();
  }
  return next;
}

// Writes {"rule", "done", "of", "next_day"}. The rule is inserted as raw text from rule_text, and
// next_day is null when the routine has no next day.
JsonText routine_json(const RoutineSummary& r) {
  JsonWriter w;
  w.begin_object().key("rule").raw(rule_text(r.rule));
  w.key("done").value(r.done).key("of").value(r.of).key("next_day");
  // The conditional only chooses which writer call runs; its value is thrown away.
  r.next_day ? w.day(*r.next_day) : w.null();
  w.end_object();
  return {w.take()};
}

Result<TaskChange> parse_change(const json& b) {
  // PATCH changes exactly one field per request, so that field's key alone decides the change; two
  // keys or an empty object are refused.
  if (b.size() != 1) return invalid("Send exactly one field to change.");
  auto field = b.begin();
  const std::string key = field.key();
  const json& v = field.value();
  if (key == "title") {
    auto t = title_field(v, "title", "Title", kMaxTitleLength);
    if (!t) return t.error();
    return TaskChange{SetTitle{t.value()}};
  }
  if (key == "note") {
    if (v.is_null()) return TaskChange{SetNote{}};
    if (!v.is_string()) return invalid("note must be text or null.");
    // Counted in characters, so 10000 letters pass whatever their size in bytes.
    if (utf8_length(v.get_ref<const std::string&>()) > 10000)
      return invalid("Note must be at most 10000 characters.");
    return TaskChange{SetNote{v.get<std::string>()}};
  }
  if (key == "day") {
    auto d = optional_day(v);
    if (!d) return d.error();
    return TaskChange{SetDay{d.value()}};
  }
  if (key == "is_important") {
    auto f = bool_field(v, "is_important");
    if (!f) return f.error();
    return TaskChange{SetImportant{f.value()}};
  }
  if (key == "type") {
    auto t = task_type(v);
    if (!t) return t.error();
    return TaskChange{SetType{t.value()}};
  }
  if (key == "category_id") {
    auto c = category_ref(v);
    if (!c) return c.error();
    return TaskChange{SetCategory{c.value()}};
  }
  if (key == "estimate_min") {
    // Null clears the estimate; otherwise it must be 1 to 1440 minutes, which is at most one day.
    if (v.is_null()) return TaskChange{SetEstimate{}};
    auto m = int_field(v, "estimate_min", 1, 1440);
    if (!m) return m.error();
    return TaskChange{SetEstimate{static_cast<int>(m.value())}};
  }
  if (key == "position") {
    // Checked against the same range that the migrate undo route uses for position.
    auto p = int_field(v, "position", -1000000000, 1000000000);
    if (!p) return p.error();
    return TaskChange{SetPosition{p.value()}};
  }
  if (key == "cue") {
    if (v.is_null()) return TaskChange{SetCue{}};
    if (!v.is_string()) return invalid("cue must be text or null.");
    // Trimmed first, so the limit counts only the text that is kept, and a cue of only spaces
    // clears the cue just as null does.
    std::string cue = trim(v.get_ref<const std::string&>());
    if (utf8_length(cue) > kMaxCueLength)
      return invalid("Start cue must be at most " + std::to_string(kMaxCueLength) + " characters.");
    if (cue.empty()) return TaskChange{SetCue{}};
    return TaskChange{SetCue{std::move(cue)}};
  }
  // An unknown key is named in the error: {"colour": 1} gives "Unknown field: colour.".
  return invalid("Unknown field: " + key + ".");
}

Result<FreshStart> parse_fresh_start(const json& b, DayNumber today) {
  FreshStart out;
  // task_ids must be an array of 1 to kLeftBehindLimit ids; a missing key becomes null and fails
  // the array check.
  const json ids = b.value("task_ids", json());
  if (!ids.is_array() || ids.empty() || ids.size() > static_cast<size_t>(kLeftBehindLimit))
    return invalid("task_ids must list 1 to " + std::to_string(kLeftBehindLimit) + " task ids.");
  // seen holds the ids listed so far, while out.task_ids keeps them in the order they were sent.
  std::set<Id> seen;
  for (const auto& v : ids) {
    auto id = int_field(v, "task_ids", 1, INT64_MAX);
    if (!id) return invalid("task_ids must list task ids.");
    // set::insert reports false for a second copy, so [4, 9, 4] is refused at the third id.
    if (!seen.insert(id.value()).second) return invalid("task_ids must not repeat an id.");
    out.task_ids.push_back(id.value());
  }
  const json mode = b.value("mode", json());
  // mode is compared as JSON, so a missing mode (null) or one that isn't a string falls through to
  // the error.
  if (mode == "inbox") {
    out.mode = FreshStart::Mode::inbox;
  } else if (mode == "spread") {
    out.mode = FreshStart::Mode::spread;
    // A spread needs a from day; inbox never reads from.
    auto from = day_field(b.value("from", json()), "from");
    if (!from) return from.error();
    // A day already past (a spread sent again after midnight) starts today.
    out.from = std::max(from.value(), today);
  } else {
    return invalid("mode must be inbox or spread.");
  }
  return out;
}

// Parses a rescue choice: steps and parked need nothing more, while tiny also needs a title and an
// estimate.
Result<Rescue> parse_rescue(const json& b) {
  Rescue out;
  const json choice = b.value("choice", json());
  // choice is compared as JSON, so only these exact strings match and a missing choice is refused.
  if (choice == "steps") {
    out.choice = Rescue::Choice::steps;
  } else if (choice == "parked") {
    out.choice = Rescue::Choice::parked;
  } else if (choice == "tiny") {
    out.choice = Rescue::Choice::tiny;
    auto title = title_field(b.value("title", json()), "title", "Title", kMaxTitleLength);
    if (!title) return title.error();
    out.title = title.value();
    // For tiny the estimate is required, unlike the task PATCH, where null clears it.
    auto minutes = int_field(b.value("estimate_min", json()), "estimate_min", 1, 1440);
    if (!minutes) return minutes.error();
    out.estimate_min = static_cast<int>(minutes.value());
  } else {
    return invalid("choice must be steps, tiny or parked.");
  }
  return out;
}

}  // namespace

void add_task_routes(Router& r, Api& api) {
  r.add("GET", "/tasks/week", reads(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          std::optional<DayNumber> start;
          auto query = parse_query_strict(req.query);
          if (!query) return error_response(invalid("The query string isn't valid."));
          // An empty start is treated as no start, so week_first_day chooses the week.
          if (auto s = query_value(*query, "start"); s && !s->empty()) {
            auto d = day_field(json(*s), "start");
            if (!d) return error_response(d.error());
            // Days end at 9999-12-31: a later week would have days no day key can name.
            if (d.value() + 6 > kLastDay)
              return error_response(invalid("start must leave a whole week by 9999-12-31."));
            start = d.value();
          }
          // week_first_day is given the user, the optional start and today's UTC day, and returns
          // the first day of the board's week.
          DayNumber first = week_first_day(caller.user, start, utc_day(api.now()));
          // The board re-reads its week every few seconds; most reads find it unchanged.
          const auto& user = caller.user;
          // Today is in the key: a routine's missed copy moves onto the new day at midnight.
          const DayNumber today = utc_day(api.now());
          // Looked up by user, first day, board_version and today; on a hit the store isn't read
          // at all.
          if (auto hit = api.weeks.get(user.id, first, user.board_version, today))
            return json_response(200, JsonText{*hit});
          JsonText body = week_json(read_week(tx, caller, first, today));
          // Stored under the same four parts used in the lookup, so the next read of this week can
          // find it.
          api.weeks.put(user.id, first, user.board_version, today, body.text);
          return json_response(200, std::move(body));
        }));
  r.add("GET", "/tasks/inbox", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          return json_response(200, to_json(read_inbox(tx, caller)));
        }));
  r.add("GET", "/tasks/left-behind", reads(api, [&api](Request&, Tx& tx, const Caller& caller) {
          return json_response(200, to_json(left_behind(tx, caller, api.now())));
        }));
  r.add("POST", "/tasks/fresh-start",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          // Today's UTC day is the lowest day parse_fresh_start lets a spread's from day be.
          auto request = parse_fresh_start(body.value(), utc_day(api.now()));
          if (!request) return error_response(request.error());
          return respond(fresh_start(tx, caller, request.value(), api.now()),
                         [](const std::vector<Task>& moved) { return to_json(moved); });
        }));
  r.add("POST", "/tasks/{task}/rescue",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          auto rescue = parse_rescue(body.value());
          if (!rescue) return error_response(rescue.error());
          return respond(rescue_task(tx, caller, req.params[0], rescue.value(), api.now()),
                         task_json);
        }));
  // writes is given Replay::client_op_id, which ties in the client_op_id that parse_new_task only
  // checks.
  r.add("POST", "/tasks",
        writes(
            api,
            [&api](Request& req, Tx& tx, const Caller& caller) {
              auto body = json_body(req);
              if (!body) return error_response(body.error());
              auto task = parse_new_task(body.value());
              if (!task) return error_response(task.error());
              // create_task sets is_new to tell a task made by this call apart from one that
              // already existed.
              auto created = create_task(tx, caller, task.value(), api.now());
              if (!created) return error_response(created.error());
              // The task the uid already names is answered as it is, as a repeat's answer.
              return json_response(created->is_new ? 201 : 200, task_json(created->task));
            },
            Replay::client_op_id));
  r.add("PATCH", "/tasks/{task}", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          auto change = parse_change(body.value());
          if (!change) return error_response(change.error());
          return respond(change_task(tx, caller, req.params[0], change.value(), api.now()),
                         task_json);
        }));
  r.add("DELETE", "/tasks/{task}", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          return respond(delete_task(tx, caller, req.params[0], api.now()), [](Done) {
            return json{{"ok", true}};
          });
        }));

  using Action = Result<Task> (*)(Tx&, const Caller&, Id, TimePoint);
  // Actions that need only the task id and the time share one handler; each entry pairs a path
  // with its domain function.
  static constexpr std::pair<const char*, Action> kActions[] = {
      {"/tasks/{task}/uncomplete", reopen_copy},
      {"/tasks/{task}/migrate", migrate_task},
      {"/tasks/{task}/start", start_task},
  };
  // A plain variable, not a structured binding: clang before 16 (the fuzz build) cannot capture
  // those.
  for (const auto& entry : kActions) {
    // Captured by value, because the lambda outlives the loop; each registered route keeps its own
    // function pointer.
    Action action = entry.second;
    r.add("POST", entry.first,
          writes(api, [&api, action](Request& req, Tx& tx, const Caller& caller) {
            return respond(action(tx, caller, req.params[0], api.now()), task_json);
          }));
  }
  using NextCopyAction = Result<Task> (*)(Tx&, const Caller&, Id, const NextCopy&, TimePoint);
  // complete and skip also read a NextCopy from the body, so they use this second table and
  // handler shape.
  static constexpr std::pair<const char*, NextCopyAction> kNextCopyActions[] = {
      {"/tasks/{task}/complete", complete_copy},
      {"/tasks/{task}/skip", skip_copy},
  };
  for (const auto& entry : kNextCopyActions) {
    NextCopyAction action = entry.second;
    r.add("POST", entry.first,
          writes(api, [&api, action](Request& req, Tx& tx, const Caller& caller) {
            auto body = json_body(req);
            if (!body) return error_response(body.error());
            auto next = parse_next_copy(body.value());
            if (!next) return error_response(next.error());
            // The NextCopy is passed with the task id and the time to complete_copy or skip_copy.
            return respond(action(tx, caller, req.params[0], next.value(), api.now()), task_json);
          }));
  }
  // The body goes to set_repeat as JSON, with no checks here.
  r.add("PUT", "/tasks/{task}/repeat",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          return respond(set_repeat(tx, caller, req.params[0], body.value(), api.now()), task_json);
        }));
  r.add("DELETE", "/tasks/{task}/repeat",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          return respond(stop_repeat(tx, caller, req.params[0], api.now()), task_json);
        }));
  r.add("GET", "/tasks/{task}/routine",
        reads(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          return respond(routine_summary(tx, caller, req.params[0], api.now()), routine_json);
        }));
  r.add("POST", "/tasks/{task}/migrate/undo",
        writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          // The day comes from the move being taken back; a day in the body (older clients send
          // the one they saw) is ignored, so a stale or forged one can't place the task.
          if (!body->contains("position")) return error_response(invalid("position is required."));
          // Uses the same range as the PATCH position field.
          auto position = int_field((*body)["position"], "position", -1000000000, 1000000000);
          if (!position) return error_response(position.error());
          return respond(undo_migrate_task(tx, caller, req.params[0], position.value()), task_json);
        }));
  r.add("POST", "/tasks/{task}/stop",
        writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          // ended_at is optional; when it is absent or null, stop_task receives an empty optional
          // together with the current time.
          std::optional<TimePoint> ended_at;
          if (body->contains("ended_at") && !(*body)["ended_at"].is_null()) {
            const auto& v = (*body)["ended_at"];
            // A value that isn't a string leaves ended_at empty and gets the same message as a
            // time that can't be parsed.
            if (v.is_string()) ended_at = parse_iso8601(v.get_ref<const std::string&>());
            if (!ended_at)
              return error_response(invalid("ended_at must be an ISO 8601 time with a zone."));
          }
          return respond(stop_task(tx, caller, req.params[0], ended_at, api.now()), task_json);
        }));
  // Each history entry is written with to_json into a JSON array, in the order task_history
  // returns them.
  r.add("GET", "/tasks/{task}/history", reads(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(task_history(tx, caller, req.params[0]),
                         [](const std::vector<HistoryEntry>& h) {
                           json out = json::array();
                           for (const auto& e : h) out.push_back(to_json(e));
                           return out;
                         });
        }));
}

}  // namespace quorvia::server

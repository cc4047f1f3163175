/*
 * Turns records into JSON in two ways. Small records (users, categories, history, sessions, vault
 * items) go through nlohmann trees. Tasks, steps, reminders and weeks are streamed by JsonWriter
 * through shared write_ helpers, which each public to_json and week_json reuse. Typed field
 * readers return Result, with an invalid error naming the field when the shape or range is wrong.
 */
#include "api/json.hpp"

#include "api/json_writer.hpp"
#include "domain/password.hpp"

namespace quorvia::server {
using nlohmann::json;

namespace {
// An empty optional is written as null, not left out, so the key is always present.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
}  // namespace

json to_json(const User& u) {
  return {{"id", u.id},
          {"email", opt(u.email)},
          {"name", u.name},
          {"mobile", opt(u.mobile)},
          {"has_password", u.has_password},
          {"important_slots", u.important_slots},
          {"calendar", u.calendar},
          {"week_start_day", u.week_start_day},
          {"created_at", format_iso8601(u.created_at)}};
}

json to_json(const Category& c) { return {{"id", c.id}, {"name", c.name}, {"icon", c.icon}}; }

json to_json(const HistoryEntry& h) {
  return {{"id", h.id},
          {"action", h.action},
          {"details", opt(h.details)},
          {"created_at", format_iso8601(h.created_at)}};
}

json to_json(const VaultItem& item) {
  return {{"id", item.id},
          {"type", item.type},
          {"title", item.title},
          {"username", opt(item.sealed.username)},
          {"url_encrypted", opt(item.sealed.url_encrypted)},
          {"secret_encrypted", item.sealed.secret_encrypted},
          {"note_encrypted", opt(item.sealed.note_encrypted)}};
}

json to_json(const Session& s, Id current) {
  return {{"id", s.id},
          {"user_agent", s.user_agent},
          {"created_at", format_iso8601(s.created_at)},
          {"last_seen_at", format_iso8601(s.last_seen_at)},
          {"is_current", s.id == current}};
}

namespace {

void write_step(JsonWriter& w, const TaskStep& s) {
  w.begin_object()
      .key("id")
      .value(s.id)
      .key("title")
      .value(s.title)
      .key("done")
      .value(s.done)
      .end_object();
}

void write_reminder(JsonWriter& w, const TaskReminder& r) {
  w.begin_object().key("remind_at").time(r.remind_at).key("repeat").value(r.repeat).end_object();
}

// The keys come in a fixed order. category_id and the nested category are both written, and the
// nested one is null when t.category is empty.
void write_task(JsonWriter& w, const Task& t) {
  w.begin_object();
  w.key("id").value(t.id);
  w.key("uid").value(t.uid);
  w.key("title").value(t.title);
  w.key("note").value(t.note);
  w.key("day");
  t.day ? w.day(*t.day) : w.null();
  w.key("is_important").value(t.is_important);
  w.key("type").value(t.type);
  w.key("category_id").value(t.category_id);
  w.key("category");
  if (t.category) {
    w.begin_object().key("id").value(t.category->id).key("name").value(t.category->name);
    w.key("icon").value(t.category->icon).end_object();
  } else {
    w.null();
  }
  w.key("estimate_min").value(t.estimate_min);
  w.key("cue").value(t.cue);
  w.key("status").value(t.status);
  w.key("position").value(t.position);
  w.key("migrated_count").value(t.migrated_count);
  w.key("pushes_since_rescue").value(t.pushes_since_rescue);
  w.key("started_at").time(t.started_at);
  w.key("start_count").value(t.start_count);
  w.key("completed_at").time(t.completed_at);
  w.key("created_at").time(t.created_at);
  w.key("steps").begin_array();
  for (const auto& s : t.steps) write_step(w, s);
  w.end_array();
  w.key("reminder");
  // void() makes both branches the same type, because write_reminder returns nothing while null
  // returns the writer.
  t.reminder ? write_reminder(w, *t.reminder) : void(w.null());
  w.key("routine_id").value(t.routine_id);
  w.key("repeat");
  // The stored rule is inserted as raw text, without escaping or parsing.
  t.repeat_rule ? void(w.raw(*t.repeat_rule)) : void(w.null());
  w.end_object();
}

}  // namespace

JsonText to_json(const TaskStep& s) {
  JsonWriter w;
  write_step(w, s);
  return {w.take()};
}

JsonText to_json(const TaskReminder& r) {
  JsonWriter w;
  write_reminder(w, r);
  return {w.take()};
}

JsonText to_json(const Task& t) {
  JsonWriter w;
  write_task(w, t);
  return {w.take()};
}

JsonText to_json(const std::vector<Task>& tasks) {
  JsonWriter w;
  w.begin_array();
  for (const auto& t : tasks) write_task(w, t);
  w.end_array();
  return {w.take()};
}

// One cursor i walks week.tasks across the seven days, so the tasks must be ordered by day. For
// example, with tasks on days [d, d, d+2], day d takes indexes 0..1, day d+1 gets an empty range,
// and day d+2 takes index 2.
JsonText week_json(const Week& week) {
  JsonWriter w;
  w.begin_object().key("week_start").day(week.start).key("days").begin_array();
  size_t i = 0;
  for (DayNumber d = week.start; d < week.start + 7; ++d) {
    // Tasks come ordered by day, then importance: regular ones first.
    size_t first = i;
    while (i < week.tasks.size() && week.tasks[i].day && *week.tasks[i].day == d) ++i;
    w.begin_object().key("date").day(d);
    // Each day's range is scanned twice: important tasks first, then regular ones.
    for (bool important : {true, false}) {
      w.key(important ? "important" : "regular").begin_array();
      for (size_t k = first; k < i; ++k)
        if (week.tasks[k].is_important == important) write_task(w, week.tasks[k]);
      w.end_array();
    }
    w.end_object();
  }
  w.end_array().end_object();
  return {w.take()};
}

Result<std::string> string_field(const json& v, const char* name) {
  if (!v.is_string()) return invalid(std::string(name) + " must be text.");
  return v.get<std::string>();
}

Result<int64_t> int_field(const json& v, const char* name, int64_t min, int64_t max) {
  // The unsigned test refuses numbers too large to be read as int64_t within the range.
  if (!v.is_number_integer() || v.get<int64_t>() < min || v.get<int64_t>() > max ||
      (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max)))
    return invalid(std::string(name) + " must be a whole number from " + std::to_string(min) +
                   " to " + std::to_string(max) + ".");
  return v.get<int64_t>();
}

Result<bool> bool_field(const json& v, const char* name) {
  if (!v.is_boolean()) return invalid(std::string(name) + " must be true or false.");
  return v.get<bool>();
}

Result<DayNumber> day_field(const json& v, const char* name) {
  std::optional<DayNumber> d;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Only a 10-character string is passed to parse_day_key; anything else gives the date message.
    if (s.size() == 10) d = parse_day_key(s);
  }
  if (!d) return invalid(std::string(name) + " must be a date like 2026-12-14.");
  return *d;
}

// name is used in the message for a wrong type, and label in the messages for empty or too long.
Result<std::string> title_field(const json& v, const char* name, const char* label, size_t max) {
  if (!v.is_string()) return invalid(std::string(name) + " must be text.");
  std::string t = trim(v.get<std::string>());
  size_t n = utf8_length(t);
  if (n == 0) return invalid(std::string(label) + " can't be empty.");
  if (n > max)
    return invalid(std::string(label) + " must be at most " + std::to_string(max) + " characters.");
  return t;
}

}  // namespace quorvia::server

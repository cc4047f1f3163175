#include "api/json.hpp"

#include "domain/password.hpp"

namespace quorvia::server {
using nlohmann::json;

namespace {
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json opt_time(const std::optional<TimePoint>& v) { return v ? json(format_iso8601(*v)) : json(nullptr); }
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

json to_json(const TaskStep& s) { return {{"id", s.id}, {"title", s.title}, {"done", s.done}}; }

json to_json(const TaskReminder& r) { return {{"remind_at", format_iso8601(r.remind_at)}, {"repeat", r.repeat}}; }

json to_json(const Task& t) {
  json steps = json::array();
  for (const auto& s : t.steps) steps.push_back(to_json(s));
  return {{"id", t.id},
          {"title", t.title},
          {"note", opt(t.note)},
          {"day", t.day ? json(format_day_key(*t.day)) : json(nullptr)},
          {"is_important", t.is_important},
          {"type", t.type},
          {"category_id", t.category_id ? json(*t.category_id) : json(nullptr)},
          {"category", t.category ? to_json(*t.category) : json(nullptr)},
          {"estimate_min", t.estimate_min ? json(*t.estimate_min) : json(nullptr)},
          {"status", t.status},
          {"position", t.position},
          {"migrated_count", t.migrated_count},
          {"started_at", opt_time(t.started_at)},
          {"start_count", t.start_count},
          {"completed_at", opt_time(t.completed_at)},
          {"created_at", format_iso8601(t.created_at)},
          {"steps", std::move(steps)},
          {"reminder", t.reminder ? to_json(*t.reminder) : json(nullptr)}};
}

json to_json(const HistoryEntry& h) {
  return {{"id", h.id}, {"action", h.action}, {"details", opt(h.details)}, {"created_at", format_iso8601(h.created_at)}};
}

json to_json(const Session& s, Id current) {
  return {{"id", s.id},
          {"user_agent", s.user_agent},
          {"created_at", format_iso8601(s.created_at)},
          {"last_seen_at", format_iso8601(s.last_seen_at)},
          {"is_current", s.id == current}};
}

json week_json(const Week& w) {
  json days = json::array();
  size_t i = 0;
  for (DayNumber d = w.start; d < w.start + 7; ++d) {
    json important = json::array(), regular = json::array();
    for (; i < w.tasks.size() && w.tasks[i].day && *w.tasks[i].day == d; ++i)
      (w.tasks[i].is_important ? important : regular).push_back(to_json(w.tasks[i]));
    days.push_back({{"date", format_day_key(d)}, {"important", std::move(important)}, {"regular", std::move(regular)}});
  }
  return {{"week_start", format_day_key(w.start)}, {"days", std::move(days)}};
}

Result<std::string> string_field(const json& v, const char* name) {
  if (!v.is_string()) return invalid(std::string(name) + " must be text.");
  return v.get<std::string>();
}

Result<int64_t> int_field(const json& v, const char* name, int64_t min, int64_t max) {
  if (!v.is_number_integer() || v.get<int64_t>() < min || v.get<int64_t>() > max ||
      (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max)))
    return invalid(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ".");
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
    if (s.size() == 10) d = parse_day_key(s);
  }
  if (!d) return invalid(std::string(name) + " must be a date like 2026-12-14.");
  return *d;
}

Result<std::string> title_field(const json& v, const char* name, const char* label, size_t max) {
  if (!v.is_string()) return invalid(std::string(name) + " must be text.");
  std::string t = trim(v.get<std::string>());
  size_t n = utf8_length(t);
  if (n == 0) return invalid(std::string(label) + " can't be empty.");
  if (n > max) return invalid(std::string(label) + " must be at most " + std::to_string(max) + " characters.");
  return t;
}

}  // namespace quorvia::server

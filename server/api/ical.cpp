#include "api/ical.hpp"

#include "domain/routine_rule.hpp"
#include "domain/week.hpp"

namespace quorvia::server {

std::string ical_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
      case ';':
      case ',':
        out += '\\';
        out += c;
        break;
      case '\r':
        out += "\\n";
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CRLF is one break
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
          out += c;
        else if (c == '\t')
          out += c;
    }
  }
  return out;
}

std::string ical_line(std::string_view line) {
  constexpr size_t kMax = 75;
  std::string out;
  size_t room = kMax;  // octets the current physical line may still take
  while (line.size() > room) {
    size_t cut = room;
    // Back off to the start of a UTF-8 character (continuation bytes are 10xxxxxx). A character
    // has at most three of them: a longer run is not UTF-8 and is cut where it stands, else
    // nothing would be cut and the loop would never end.
    while (cut > room - 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    if ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut = room;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kMax - 1;  // the leading space counts
  }
  out.append(line);
  out += "\r\n";
  return out;
}

namespace {

std::string date_value(DayNumber day) {
  std::string key = format_day_key(day);  // YYYY-MM-DD
  return key.substr(0, 4) + key.substr(5, 2) + key.substr(8, 2);
}

// UTC date-time in basic form: 20261216T090000Z.
std::string utc_value(TimePoint t) {
  std::string iso = format_iso8601(t);  // 2026-12-16T09:00:00.000Z
  std::string out;
  for (char c : iso.substr(0, 19))
    if (c != '-' && c != ':') out += c;
  return out + "Z";
}

constexpr const char* kByDay[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

}  // namespace

std::optional<std::string> ical_rrule(const RepeatRule& r) {
  using Kind = RepeatRule::Kind;
  const std::string interval = r.every > 1 ? ";INTERVAL=" + std::to_string(r.every) : "";
  switch (r.kind) {
    case Kind::after_done:
      return std::nullopt;  // its days follow the finishing, which no calendar can know
    case Kind::days:
      return "FREQ=DAILY" + interval;
    case Kind::weeks: {
      std::string days;
      for (int d : r.weekdays) days += (days.empty() ? "" : ",") + std::string(kByDay[d]);
      return "FREQ=WEEKLY" + interval + ";BYDAY=" + days + ";WKST=" + kByDay[r.week_start];
    }
    case Kind::month_day:
    case Kind::month_weekday:
      if (r.jalali) return std::nullopt;  // RFC 5545 months are Gregorian
      if (r.kind == Kind::month_weekday)
        return "FREQ=MONTHLY" + interval + ";BYDAY=" + std::to_string(r.nth) + kByDay[r.weekday];
      if (r.day == -1 || r.day <= 28)
        return "FREQ=MONTHLY" + interval + ";BYMONTHDAY=" + std::to_string(r.day);
      // The 29th to 31st fall on the last day of a shorter month; alone, BYMONTHDAY would skip
      // that month.
      return "FREQ=MONTHLY" + interval + ";BYMONTHDAY=" + std::to_string(r.day) + ",-1;BYSETPOS=1";
  }
  return std::nullopt;
}

namespace {

struct EventStyle {
  bool feed = false;
  bool show_titles = true;
};

std::string calendar(const std::vector<Task>& tasks, TimePoint now, const EventStyle& style) {
  // A feed's events keep their creation time as their stamp, so the same board gives the same
  // text (its ETag).
  const std::string stamp = utc_value(now);
  const DayNumber today = utc_day(now);
  std::string body;
  bool plain_routines = false;
  for (const auto& t : tasks) {
    if (!t.day) continue;
    DayNumber day = *t.day;
    std::optional<std::string> rrule;
    DayNumber anchor = 0;
    if (t.routine_id && t.repeat_rule && t.status != "DONE") {
      RepeatRule rule = rule_from_text(*t.repeat_rule);
      anchor = rule.anchor;
      rrule = ical_rrule(rule);
      plain_routines = plain_routines || !rrule;
      // A missed copy shows on today; a rule's series starts on a day it falls on, where its
      // every-N count lines up with the board's.
      if (day < today) day = today;
      if (rrule && !allows(rule, day)) {
        auto next = next_due(rule, day);
        if (!next)
          rrule.reset();
        else
          day = *next;
      }
    }
    body += ical_line("BEGIN:VEVENT");
    // A routine is one series across its copies. Otherwise: in a feed the task's own uid; in a
    // file the id and creation time together (ids alone could repeat across installations).
    if (rrule)
      body += ical_line("UID:routine-" + std::to_string(*t.routine_id) + "-" + date_value(anchor) +
                        "@quorvia");
    else if (style.feed)
      body += ical_line("UID:" + t.uid + "@quorvia");
    else
      body += ical_line("UID:task-" + std::to_string(t.id) + "-" +
                        std::to_string(t.created_at.time_since_epoch().count()) + "@quorvia");
    body += ical_line("DTSTAMP:" + (style.feed ? utc_value(t.created_at) : stamp));
    body += ical_line("DTSTART;VALUE=DATE:" + date_value(day));
    // An all-day event ends on the next day; the last day the board has has no next day that a
    // four-digit year can write, so that one is given its length instead (RFC 5545 3.6.1).
    if (day < kLastDay)
      body += ical_line("DTEND;VALUE=DATE:" + date_value(day + 1));
    else
      body += ical_line("DURATION:P1D");
    if (rrule) body += ical_line("RRULE:" + *rrule);
    const std::string title =
        style.show_titles ? t.title : (t.is_important ? "Important task" : "Task");
    const bool done = t.status == "DONE";
    // VEVENT has no completed status: the mark is in the words every calendar shows, and in a
    // property of our own for programs.
    body += ical_line("SUMMARY:" + ical_escape(done ? "\u2713 " + title : title));
    if (style.show_titles) {
      if (t.note && !t.note->empty()) body += ical_line("DESCRIPTION:" + ical_escape(*t.note));
      if (t.category) body += ical_line("CATEGORIES:" + ical_escape(t.category->name));
    }
    if (t.is_important) body += ical_line("PRIORITY:1");
    if (done) body += ical_line("X-QUORVIA-DONE:TRUE");
    body += ical_line("TRANSP:TRANSPARENT");
    if (t.reminder && style.show_titles && !done) {
      body += ical_line("BEGIN:VALARM");
      body += ical_line("ACTION:DISPLAY");
      body += ical_line("DESCRIPTION:" + ical_escape(t.title));
      body += ical_line("TRIGGER;VALUE=DATE-TIME:" + utc_value(t.reminder->remind_at));
      body += ical_line("END:VALARM");
    }
    body += ical_line("END:VEVENT");
  }
  std::string out;
  out += ical_line("BEGIN:VCALENDAR");
  out += ical_line("VERSION:2.0");
  out += ical_line("PRODID:-//Quorvia//Weekly board//EN");
  out += ical_line("CALSCALE:GREGORIAN");
  if (style.feed) out += ical_line("X-WR-CALNAME:Quorvia");
  if (plain_routines) {
    const std::string note =
        "Routines that repeat some days after they are finished, or by Jalaali months, have no "
        "repeat rule a calendar reads: only their next copy is here, as a plain event.";
    out += ical_line("DESCRIPTION:" + ical_escape(note));
    out += ical_line("X-WR-CALDESC:" + ical_escape(note));
  }
  out += body;
  out += ical_line("END:VCALENDAR");
  return out;
}

}  // namespace

std::string tasks_calendar(const std::vector<Task>& tasks, TimePoint now) {
  return calendar(tasks, now, EventStyle{});
}

std::string feed_calendar(const std::vector<Task>& tasks, const FeedStyle& style, TimePoint now) {
  return calendar(tasks, now, EventStyle{true, style.show_titles});
}

}  // namespace quorvia::server

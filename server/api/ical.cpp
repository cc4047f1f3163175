#include "api/ical.hpp"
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

}  // namespace

namespace {

struct EventStyle {
  bool feed = false;
  bool show_titles = true;
};

void write_event(std::string& out, const Task& t, const std::string& now_stamp,
                 const EventStyle& style) {
  out += ical_line("BEGIN:VEVENT");
  if (style.feed)
    out += ical_line("UID:" + t.uid + "@quorvia");
  else
    // The id and creation time together: ids alone could repeat across separate installations.
    out += ical_line("UID:task-" + std::to_string(t.id) + "-" +
                     std::to_string(t.created_at.time_since_epoch().count()) + "@quorvia");
  out += ical_line("DTSTAMP:" + (style.feed ? utc_value(t.created_at) : now_stamp));
  out += ical_line("DTSTART;VALUE=DATE:" + date_value(*t.day));
  // An all-day event ends on the next day; the last day the board has has no next day that a
  // four-digit year can write, so that one is given its length instead (RFC 5545 3.6.1).
  if (*t.day < kLastDay)
    out += ical_line("DTEND;VALUE=DATE:" + date_value(*t.day + 1));
  else
    out += ical_line("DURATION:P1D");
  std::string title = style.show_titles ? t.title : (t.is_important ? "Important task" : "Task");
  bool done = t.status == "DONE";
  // VEVENT has no completed status: the mark is in the words every calendar shows, and in a
  // property of our own for programs.
  out += ical_line("SUMMARY:" + ical_escape(done ? "\u2713 " + title : title));
  if (style.show_titles) {
    if (t.note && !t.note->empty()) out += ical_line("DESCRIPTION:" + ical_escape(*t.note));
    if (t.category) out += ical_line("CATEGORIES:" + ical_escape(t.category->name));
  }
  if (t.is_important) out += ical_line("PRIORITY:1");
  if (done) out += ical_line("X-QUORVIA-DONE:TRUE");
  out += ical_line("TRANSP:TRANSPARENT");
  if (t.reminder && style.show_titles && !done) {
    out += ical_line("BEGIN:VALARM");
    out += ical_line("ACTION:DISPLAY");
    out += ical_line("DESCRIPTION:" + ical_escape(t.title));
    out += ical_line("TRIGGER;VALUE=DATE-TIME:" + utc_value(t.reminder->remind_at));
    out += ical_line("END:VALARM");
  }
  out += ical_line("END:VEVENT");
}

std::string calendar(const std::vector<Task>& tasks, const std::string& now_stamp,
                     const EventStyle& style) {
  std::string out;
  out += ical_line("BEGIN:VCALENDAR");
  out += ical_line("VERSION:2.0");
  out += ical_line("PRODID:-//Quorvia//Weekly board//EN");
  out += ical_line("CALSCALE:GREGORIAN");
  if (style.feed) out += ical_line("X-WR-CALNAME:Quorvia");
  for (const auto& t : tasks)
    if (t.day) write_event(out, t, now_stamp, style);
  out += ical_line("END:VCALENDAR");
  return out;
}

}  // namespace

std::string tasks_calendar(const std::vector<Task>& tasks, TimePoint now) {
  return calendar(tasks, utc_value(now), EventStyle{});
}

std::string feed_calendar(const std::vector<Task>& tasks, const FeedStyle& style) {
  return calendar(tasks, "", EventStyle{true, style.show_titles});
}

}  // namespace quorvia::server

/*
 * Appends JSON text to one string as the methods are called in document order. separate() puts a
 * comma before a key, value or opening bracket whenever need_comma_ is set; key and the begin
 * methods clear it, so what follows them comes without one. Times and days are written by hand
 * into a stack buffer, falling back to format_iso8601 or format_day_key outside the range it
 * covers.
 */
#include "api/json_writer.hpp"

#include <charconv>

namespace quorvia::server {

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  out_ += '"';
  out_ += k;
  out_ += "\":";
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  separate();
  out_ += '"';
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes at or above 0x20, other than quote and backslash, are copied in runs. This includes
    // every byte of a multi-byte UTF-8 character, since those are all at or above 0x80.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
    }
  }
  out_.append(s.data() + start, s.size() - start);
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::value(int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

namespace {
// Fills from the right, zero-padded to width, so 7 with width 2 gives "07". It expects v to be
// non-negative.
char* digits(char* p, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}
// "YYYY-MM-DD" for years 0..9999 (others never reach a day key).
char* write_day(char* p, DayNumber d) {
  CivilDate c = civil_from_days(d);
  p = digits(p, c.year, 4);
  *p++ = '-';
  p = digits(p, c.month, 2);
  *p++ = '-';
  return digits(p, c.day, 2);
}
}  // namespace

JsonWriter& JsonWriter::time(TimePoint t) {
  int64_t ms = t.time_since_epoch().count();
  // Floor division, so times before the epoch fall on the earlier day. For example, ms -1 gives
  // day -1 with rest 86399999, which is 23:59:59.999.
  int64_t day = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t rest = ms - day * 86400000;
  if (day < -719162 || day > 2932896) return value(format_iso8601(t));  // outside years 1..9999
  char buf[32], *p = buf;
  *p++ = '"';
  p = write_day(p, day);
  *p++ = 'T';
  p = digits(p, rest / 3600000, 2);
  *p++ = ':';
  p = digits(p, rest / 60000 % 60, 2);
  *p++ = ':';
  p = digits(p, rest / 1000 % 60, 2);
  *p++ = '.';
  p = digits(p, rest % 1000, 3);
  *p++ = 'Z';
  *p++ = '"';
  // separate() runs only once the text is ready. The fallback path returns through value(), which
  // calls separate() itself, so no comma is written twice.
  separate();
  out_.append(buf, p);
  return *this;
}

JsonWriter& JsonWriter::day(DayNumber d) {
  // The same day range as time() uses before it falls back.
  if (d < -719162 || d > 2932896) return value(format_day_key(d));
  char buf[16], *p = buf;
  *p++ = '"';
  p = write_day(p, d);
  *p++ = '"';
  separate();
  out_.append(buf, p);
  return *this;
}

}  // namespace quorvia::server

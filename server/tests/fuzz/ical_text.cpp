// The iCalendar text writer: a value escaped and written as a folded line reads back, after
// unfolding and unescaping as a calendar does, as the text with its line breaks made "\n" and
// the control characters the format forbids left out. No physical line exceeds 75 octets.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/ical.hpp"

namespace {

std::string expected(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
      if (c != 0x7f) out += c;
    }
  }
  return out;
}

std::string read_back(const std::string& line) {
  // Unfold: CRLF followed by one space joins.
  std::string unfolded;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += line[i];
  }
  if (unfolded.size() < 2 || unfolded.compare(unfolded.size() - 2, 2, "\r\n") != 0) std::abort();
  unfolded.resize(unfolded.size() - 2);
  const std::string prefix = "SUMMARY:";
  if (unfolded.rfind(prefix, 0) != 0) std::abort();
  std::string out;
  for (size_t i = prefix.size(); i < unfolded.size(); ++i) {
    char c = unfolded[i];
    if (c == '\r' || (c == '\n')) std::abort();  // a raw break would end the property
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == unfolded.size()) std::abort();
    char e = unfolded[i];
    if (e == 'n' || e == 'N')
      out += '\n';
    else if (e == '\\' || e == ';' || e == ',')
      out += e;
    else
      std::abort();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string line = quorvia::server::ical_line("SUMMARY:" + quorvia::server::ical_escape(in));
  for (size_t start = 0; start < line.size();) {
    size_t end = line.find("\r\n", start);
    if (end == std::string::npos) std::abort();
    if (end - start > 75) std::abort();
    start = end + 2;
  }
  if (read_back(line) != expected(in)) std::abort();
  return 0;
}

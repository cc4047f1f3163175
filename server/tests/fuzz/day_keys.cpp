// Day keys ("2026-12-14") and the ISO-8601 times of the API: what parses writes back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto day = quorvia::parse_day_key(in)) {
    if (quorvia::format_day_key(*day) != in) std::abort();
    quorvia::weekday(*day);
  }
  if (auto t = quorvia::parse_iso8601(in)) {
    auto again = quorvia::parse_iso8601(quorvia::format_iso8601(*t));
    if (!again || *again != *t) std::abort();
  }
  return 0;
}

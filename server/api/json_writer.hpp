// A small streaming JSON writer for the answers read most often (tasks and weeks), where
// building a document tree first cost most of a week read's time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/time.hpp"

namespace quorvia::server {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(4096); }
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);  // k must need no escaping
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(int64_t v);
  JsonWriter& value(int v) { return value(static_cast<int64_t>(v)); }
  JsonWriter& value(bool v);
  JsonWriter& null();
  JsonWriter& time(TimePoint t);  // ISO 8601, UTC, milliseconds
  JsonWriter& day(DayNumber d);   // day key
  // JSON text the service wrote itself (a stored rule), as it is.
  JsonWriter& raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
  }
  template <class T>
  JsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  JsonWriter& time(const std::optional<TimePoint>& t) { return t ? time(*t) : null(); }
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace quorvia::server

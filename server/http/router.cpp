/*
 * Matches a method and path against routes registered in order, and turns "{}" and "{task}"
 * segments into ids in Match::params. split_path breaks paths into segments both when a route is
 * added and when one is matched. match takes the first route whose segments and method agree. A
 * path that some route knows but under another method yields no_method with an Allow list;
 * otherwise the outcome is no_path.
 */
#include "http/router.hpp"

#include <charconv>

#include "common/text.hpp"
#include "common/uuid.hpp"

namespace quorvia::server {

std::string_view Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

bool iequals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// Empty segments are skipped, so "/a//b/" gives {"a", "b"} and "/" gives none.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

void Router::add(std::string method, std::string_view pattern, Handler handler, Runs runs) {
  Route r{std::move(method), {}, std::move(handler), runs};
  for (auto s : split_path(pattern)) r.segments.emplace_back(s);
  routes_.push_back(std::move(r));
}

std::vector<Router::Entry> Router::routes() const {
  std::vector<Entry> out;
  for (const auto& r : routes_) {
    std::string pattern;
    for (const auto& s : r.segments) pattern += "/" + s;
    // A route added as "/" has no segments, so it is listed back as "/".
    out.push_back({r.method, pattern.empty() ? "/" : pattern});
  }
  return out;
}

namespace {
bool parse_id(std::string_view s, int64_t& out) {
  // At most 18 digits always fits in int64, so from_chars cannot overflow; "007" reads as 7, while
  // "0" is refused because ids are positive.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  std::from_chars(s.data(), s.data() + s.size(), out);
  return out > 0;
}
}  // namespace

Router::Match Router::match(std::string_view method, std::string_view path) const {
  auto parts = split_path(path);
  bool path_known = false;
  std::vector<std::string_view> allowed;
  // HEAD is matched as GET, so every GET route also answers HEAD.
  if (method == "HEAD") method = "GET";
  for (const auto& r : routes_) {
    // Segment counts must agree, so "/tasks/{}" never matches "/tasks/5/steps".
    if (r.segments.size() != parts.size()) continue;
    std::vector<int64_t> params;
    std::string uid;
    size_t uid_at = 0;
    bool ok = true;
    for (size_t i = 0; i < parts.size() && ok; ++i) {
      if (r.segments[i] == "{}" || r.segments[i] == "{task}") {
        int64_t id = 0;
        ok = parse_id(parts[i], id);
        if (!ok && r.segments[i] == "{task}")
          if (auto u = canonical_uuid(parts[i])) {
            ok = true;
            uid = std::move(*u);
            // The uid's slot is the next params index: "/boards/{}/{task}" against
            // "/boards/5/<uuid>" gives params {5, 0} and uid_at 1.
            uid_at = params.size();
          }
        // For a uid the pushed value stays 0, keeping later params at their usual positions.
        if (ok) params.push_back(id);
      } else {
        ok = r.segments[i] == parts[i];
      }
    }
    if (!ok) continue;
    // Set on a segment match whatever the method, so the path counts as known and a wrong method
    // gets 405 rather than 404.
    path_known = true;
    if (r.method == method)
      return {Outcome::found, &r.handler, std::move(params), std::move(uid), uid_at, r.runs, {}};
    allowed.push_back(r.method);
    if (r.method == "GET") allowed.push_back("HEAD");
  }
  if (!path_known) return {Outcome::no_path, nullptr, {}, {}, 0, Runs::on_worker, {}};
  std::string allow;
  for (auto m : allowed) allow += (allow.empty() ? "" : ", ") + std::string(m);
  // allow joins the collected methods, such as "GET, HEAD, POST", for the Allow field.
  return {Outcome::no_method, nullptr, {}, {}, 0, Runs::on_worker, allow};
}

}  // namespace quorvia::server

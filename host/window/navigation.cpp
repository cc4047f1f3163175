#include "host/window/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace quorvia::window {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_own_page(std::string_view url, std::string_view origin) {
  if (!lower(url).starts_with(lower(origin))) return false;
  // "quorvia://localhost.example/" shares the prefix but is another host.
  std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Navigation decide_navigation(std::string_view url, std::string_view page_origin, bool new_window) {
  if (is_own_page(url, page_origin)) return Navigation::Stay;
  auto colon = url.find(':');
  std::string scheme = colon == std::string_view::npos ? "" : lower(url.substr(0, colon));
  // What a user means to open elsewhere: web sites, mail and phone links.
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
    return Navigation::OpenOutside;
  // about:blank, data: and the like are the page's own business inside the window; a new
  // window for them is not.
  return new_window ? Navigation::Refuse : Navigation::Stay;
}

}  // namespace quorvia::window

// Where a navigation of the web view goes: the app's own pages stay in the window, outside
// sites open in the user's browser. Plain C++ so every window layer shares the rule.
#pragma once
#include <string_view>

namespace quorvia::window {

enum class Navigation {
  Stay,         // load it in the window (also what a new window of the app's own page gets)
  OpenOutside,  // hand it to the system browser, load nothing
  Refuse,       // load nothing
};

// `url` is where the view is asked to go; `page_origin` the app's own ("quorvia://localhost");
// `new_window` a request for another window (target="_blank", window.open): the host has one
// window, so such a request is never granted as asked.
Navigation decide_navigation(std::string_view url, std::string_view page_origin, bool new_window);

// Whether `url` is a page of `page_origin` (the origin whole, not a longer host sharing it).
bool is_own_page(std::string_view url, std::string_view page_origin);

}  // namespace quorvia::window

#include "host/window/navigation.hpp"

#include <gtest/gtest.h>

using quorvia::window::decide_navigation;
using quorvia::window::Navigation;

TEST(Navigation, OwnPagesStayOutsideSitesGoToTheBrowser) {
  struct Case {
    const char* url;
    bool new_window;
    Navigation expected;
  };
  // about:blank appears twice: it stays when loaded in place and is refused only as a new window.
  const Case cases[] = {
      {"quorvia://localhost/app", false, Navigation::Stay},
      {"quorvia://localhost", false, Navigation::Stay},
      {"quorvia://localhost?x=1", false, Navigation::Stay},
      {"QUORVIA://LOCALHOST/app/vault", false, Navigation::Stay},
      {"https://example.com/help", false, Navigation::OpenOutside},
      {"HTTP://example.com/", false, Navigation::OpenOutside},
      {"mailto:help@quorvia.example", false, Navigation::OpenOutside},
      {"tel:+4912345", false, Navigation::OpenOutside},
      {"https://example.com/", true, Navigation::OpenOutside},
      {"quorvia://localhost/privacy", true, Navigation::Stay},
      {"about:blank", false, Navigation::Stay},
      {"about:blank", true, Navigation::Refuse},
      {"data:text/html,x", true, Navigation::Refuse},
      {"file:///etc/passwd", true, Navigation::Refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_navigation(c.url, "quorvia://localhost", c.new_window), c.expected)
        << c.url << (c.new_window ? " (new window)" : "");
}

// A port that serves its pages from an http origin: a longer host sharing the prefix is outside.
TEST(Navigation, AnOriginIsMatchedWholeNotByPrefix) {
  const char* origin = "http://quorvia.localhost";
  EXPECT_EQ(decide_navigation("http://quorvia.localhost/app", origin, false), Navigation::Stay);
  EXPECT_EQ(decide_navigation("http://quorvia.localhost.example.com/", origin, false),
            Navigation::OpenOutside);
  EXPECT_EQ(decide_navigation("http://quorvia.localhost:8080/", origin, false),
            Navigation::OpenOutside);
}

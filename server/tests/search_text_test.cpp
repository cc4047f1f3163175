#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "domain/search_text.hpp"

namespace quorvia::server {
namespace {

// The table the board's offline copy is checked against too.
TEST(SearchText, NormalisesTheSharedTable) {
  std::ifstream in(std::string(QUORVIA_SOURCE_DIR) + "/server/domain/search_cases.json");
  ASSERT_TRUE(in) << "search_cases.json not found";
  const auto cases = nlohmann::json::parse(in);
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    const auto text = c.at("text").get<std::string>();
    const auto expected = c.at("normalised").get<std::string>();
    EXPECT_EQ(normalise_search_text(text), expected) << text;
    // Both forms agree, and normalising twice changes nothing.
    EXPECT_EQ(normalise_search_text_mapped(text).text, expected) << text;
    EXPECT_EQ(normalise_search_text(expected), expected) << text;
  }
}

// Ranges are in UTF-16 units of the original text: what the board slices.
TEST(SearchText, MatchRangesPointIntoTheOriginal) {
  struct Case {
    std::string text, query;
    std::vector<Utf16Range> ranges;
  };
  const std::string zwnj = "\u200c";
  const std::vector<Case> cases = {
      {"Buy milk, buy MILK", "milk", {{4, 8}, {14, 18}}},
      // A query with Arabic forms finds the Persian spelling; the ZWNJ inside the match is kept
      // inside the range (8 units: می, ZWNJ, خواهم).
      {"من می" + zwnj + "خواهم", normalise_search_text("ميخواهم"), {{3, 11}}},
      // Diacritics and tatweel after the last letter are not part of the range; before the
      // first they are skipped.
      {"كِتَابٌ خوب", "کتاب", {{0, 6}}},
      {"کـتاب", "کتاب", {{0, 5}}},
      // Persian digits match ASCII digits.
      {"ساعت ۱۴:۳۰", "14:3", {{5, 9}}},
      // A run of white space is one space and its range covers the run.
      {"a  \t b", "a b", {{0, 6}}},
      // A character outside the basic plane takes two units before the match.
      {"🎉 Party", "party", {{3, 8}}},
      {"nothing here", "milk", {}},
      {"milk", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_search_matches(c.text, c.query), c.ranges) << c.text << " / " << c.query;
  }
  EXPECT_EQ(find_search_matches("aaaaaa", "a", 3).size(), 3u);
}

TEST(SearchText, MalformedUtf8ReadsAsOneReplacementEach) {
  const std::string text = std::string("ab\xC3") + "\xFF" + "cd\xE2\x82";
  EXPECT_EQ(find_search_matches(text, "cd"), (std::vector<Utf16Range>{{4, 6}}));
}

}  // namespace
}  // namespace quorvia::server

// Search text: one normal form for stored text and queries, so that a query typed with Arabic
// letter forms, Persian digits, a zero-width non-joiner or a different case still finds its task.
// The board keeps an offline copy of these rules; both are checked against search_cases.json.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvia::server {

// The normal form of UTF-8 text: simple lower case (Latin, Greek, Cyrillic), Arabic letter forms
// folded to the Persian ones, zero-width marks, tatweel and Arabic diacritics dropped, Persian and
// Arabic-Indic digits as ASCII digits, and every run of white space as one space (not trimmed).
std::string normalise_search_text(std::string_view text);

// A range in the original text in UTF-16 code units, as a JavaScript string indexes it.
struct Utf16Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

// The normal form together with, for every byte of it, the range of the original text it came
// from, so a match found in the normal form can be marked in the original.
struct MappedSearchText {
  std::string text;
  std::vector<Utf16Range> source;  // one per byte of text
};
MappedSearchText normalise_search_text_mapped(std::string_view text);

// Where the normalised query occurs in text, as ranges of the original text, left to right and
// not overlapping; at most max_ranges of them. An empty query matches nothing.
std::vector<Utf16Range> find_search_matches(std::string_view text,
                                            std::string_view normalised_query,
                                            std::size_t max_ranges = 16);

}  // namespace quorvia::server

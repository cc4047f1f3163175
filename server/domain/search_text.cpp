/*
 * Turns UTF-8 text into the search normal form and, on request, records for every output byte the
 * UTF-16 span of the input it came from, so that hits found in the normal form can be marked in
 * the original. A single template pass, normalise_into, decodes each code point, drops marks,
 * collapses runs of space and folds letters. Its two callers differ only in the sink they pass.
 * find_search_matches builds the mapped form of a stored text and looks for a query that must
 * already be in normal form, because the comparison is plain byte search.
 */
#include "domain/search_text.hpp"

namespace quorvia::server {
namespace {

// Decodes one code point at text[i], advancing i. A malformed byte reads as U+FFFD, one unit.
char32_t decode(std::string_view text, std::size_t& i) {
  // The lead byte sets how many continuation bytes must follow. On any failure only that one byte
  // is consumed, so decoding picks up at the next byte and a broken sequence yields one U+FFFD per
  // byte.
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence whose continuation bytes would run past the end of text is read as malformed.
  if (i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Writes cp in the shortest UTF-8 form for its size, so the normal form is well-formed UTF-8 even
// when the input was not.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// JavaScript's \s, which the board's copy uses (U+FEFF is dropped before this is asked).
bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_dropped(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF || c == 0x0640 ||
         (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}

// Simple lower case for the scripts people type next to Persian; enough for matching, and the
// same answer as JavaScript's toLowerCase on these ranges.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // In this block capitals sit at even code points with their small letters one above, so setting
  // the low bit lowers a capital and leaves a small letter as it is. The next range is the other
  // way round, with capitals at odd points, hence the +1.
  if (c >= 0x100 && c <= 0x137) return c == 0x130 ? U'i' : (c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

char32_t fold(char32_t c) {
  switch (c) {
    case 0x064A:  // ي
    case 0x0649:  // ى
    case 0x0626:  // ئ
      return 0x06CC;
    case 0x0643:  // ك
      return 0x06A9;
    case 0x0629:  // ة
      return 0x0647;
    case 0x0623:  // أ
    case 0x0625:  // إ
    case 0x0622:  // آ
    case 0x0671:  // ٱ
      return 0x0627;
    case 0x0624:  // ؤ
      return 0x0648;
    default:
      break;
  }
  // Both digit ranges map by offset, so U+06F3 becomes '3'.
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
  return lower(c);
}

// One pass for both forms; Sink decides whether positions are kept.
template <typename Sink>
void normalise_into(std::string_view text, Sink&& emit) {
  std::uint32_t unit = 0;  // UTF-16 position of the code point being read
  bool in_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode(text, i);
    // Code points above U+FFFF take a surrogate pair in a JavaScript string, so the position moves
    // by two. A malformed byte read as U+FFFD moves it by one.
    const std::uint32_t width = c >= 0x10000 ? 2 : 1;
    const Utf16Range from{unit, unit + width};
    unit += width;
    // A dropped mark still advances unit. in_space is left as it was, so a mark between two spaces
    // does not split their run.
    if (is_dropped(c)) continue;
    if (is_space(c)) {
      // Only the first space of a run is emitted as a space. Later ones arrive flagged, so the
      // sink can discard them or widen the first one's range.
      emit(in_space ? char32_t{0} : U' ', from, in_space);
      in_space = true;
      continue;
    }
    in_space = false;
    emit(fold(c), from, false);
  }
}

}  // namespace

std::string normalise_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  normalise_into(text, [&](char32_t c, Utf16Range, bool continues_space) {
    if (!continues_space) encode(c, out);
  });
  return out;
}

MappedSearchText normalise_search_text_mapped(std::string_view text) {
  MappedSearchText out;
  out.text.reserve(text.size());
  out.source.reserve(text.size());
  normalise_into(text, [&](char32_t c, Utf16Range from, bool continues_space) {
    // back() always exists here, because a continuing space only follows a space that was already
    // emitted into source.
    if (continues_space) {
      // The one space stands for the whole run.
      out.source.back().end = from.end;
      return;
    }
    const auto before = out.text.size();
    encode(c, out.text);
    // A code point encoded in several bytes gets its source range once per byte. This keeps source
    // the same length as text, and any byte of the character maps to the whole character.
    out.source.insert(out.source.end(), out.text.size() - before, from);
  });
  return out;
}

std::vector<Utf16Range> find_search_matches(std::string_view text,
                                            std::string_view normalised_query,
                                            std::size_t max_ranges) {
  std::vector<Utf16Range> ranges;
  if (normalised_query.empty() || max_ranges == 0) return ranges;
  const auto mapped = normalise_search_text_mapped(text);
  std::size_t at = 0;
  while (ranges.size() < max_ranges) {
    // Byte search is enough because both sides are well-formed UTF-8 in the same form, and a
    // well-formed needle cannot match starting inside another character.
    at = mapped.text.find(normalised_query, at);
    if (at == std::string::npos) break;
    const auto last = at + normalised_query.size() - 1;
    // For "Hello  World" and the query "o w", the mapped text is "hello world" and its space has
    // source {5,7}. The query is found at byte 4, and its last byte is the 'w' at {7,8}, so the
    // range is {4,8} and covers both spaces.
    ranges.push_back({mapped.source[at].start, mapped.source[last].end});
    // The search resumes after the whole match, which keeps the ranges from overlapping.
    at += normalised_query.size();
  }
  return ranges;
}

}  // namespace quorvia::server

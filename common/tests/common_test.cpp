#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/common.hpp"
#include "common/file.hpp"

using namespace quorvia;

TEST(Base64, RoundTripsEveryLengthAndRejectsJunk) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    bytes += static_cast<char>(n * 37 + 250);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_FALSE(base64_decode("Zm8"));       // padding required
  EXPECT_FALSE(base64_decode("Zm+/a==="));  // too much padding
  EXPECT_FALSE(base64url_decode("Zm9v!"));
  EXPECT_FALSE(base64url_decode("Zh"));  // non-zero leftover bits
}

TEST(Crypto, Sha256KnownValuesAndRandom) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(random_bytes(32).size(), 32u);
  EXPECT_NE(random_bytes(16), random_bytes(16));
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
}

TEST(Url, EncodingAndDecoding) {
  EXPECT_EQ(percent_encode("a b/c~"), "a%20b%2Fc~");
  EXPECT_EQ(form_encode("a b&c=d"), "a+b%26c%3Dd");
  EXPECT_EQ(form_encode("*~"), "*%7E");
  EXPECT_EQ(percent_decode_lenient("%41%4x%+", true), "A%4x% ");
  EXPECT_EQ(form_encode_pairs({{"x", "1 2"}, {"y", "é"}}), "x=1+2&y=%C3%A9");
  EXPECT_EQ(percent_decode("%2f%2F+x"), "//+x");
  EXPECT_EQ(percent_decode("a+b", true), "a b");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%zz"));
  auto q = parse_query("code=a%2Bb&state=x+y&empty&&bad=%z");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(query_value(q, "code"), "a+b");
  EXPECT_EQ(query_value(q, "state"), "x y");
  EXPECT_EQ(query_value(q, "empty"), "");
  EXPECT_FALSE(query_value(q, "bad"));
  EXPECT_FALSE(parse_query_strict("code=a%2Bb&bad=%z"));
  EXPECT_EQ(parse_query_strict("code=a%2Bb&empty&&x=1")->size(), 3u);
}

TEST(Time, DayKeysAndIsoTimes) {
  struct Case {
    const char* key;
    bool ok;
  } cases[] = {{"2024-02-29", true},  {"2023-02-29", false}, {"2026-12-31", true},
               {"2026-13-01", false}, {"2026-1-01", false},  {"2026-01-01x", false},
               {"2000-02-29", true},  {"1900-02-29", false}, {"2100-02-29", false},
               {"2026-04-30", true},  {"2026-04-31", false}, {"2026-06-31", false},
               {"2026-00-10", false}, {"2026-05-00", false}, {"2026-01-32", false}};
  for (auto& c : cases) EXPECT_EQ(parse_day_key(c.key).has_value(), c.ok) << c.key;
  auto d = *parse_day_key("2026-12-31");
  EXPECT_EQ(format_day_key(d + 1), "2027-01-01");
  EXPECT_EQ(weekday(*parse_day_key("2026-12-16")), 3);  // a Wednesday
  EXPECT_EQ(weekday(*parse_day_key("1969-12-31")), 3);

  auto t = parse_iso8601("2026-03-20T08:30:00+03:30");
  ASSERT_TRUE(t);
  EXPECT_EQ(format_iso8601(*t), "2026-03-20T05:00:00.000Z");
  EXPECT_EQ(format_iso8601(*parse_iso8601("2026-03-20T23:59:59.5-05:00")),
            "2026-03-21T04:59:59.500Z");
  EXPECT_EQ(utc_day(*parse_iso8601("2026-03-20T23:59:59-05:00")), *parse_day_key("2026-03-21"));
  EXPECT_FALSE(parse_iso8601("2026-03-20T08:30:00"));  // no zone
  EXPECT_FALSE(parse_iso8601("2026-03-20"));
  EXPECT_FALSE(parse_iso8601("2026-03-20T25:00Z"));
  // Only instants whose UTC time has a four-digit year: what parses is written back the same.
  EXPECT_FALSE(parse_iso8601("0000-01-01T08:30+20:00"));
  EXPECT_FALSE(parse_iso8601("9999-12-31T23:00:00-05:00"));
  for (const char* edge : {"0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"})
    EXPECT_EQ(format_iso8601(*parse_iso8601(edge)), edge);
}

TEST(Text, CaseTrimLengthAndLossyDecoding) {
  EXPECT_EQ(ascii_lower("Ada@Example.COM \xC3\x89"), "ada@example.com \xC3\x89");  // É kept
  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii_iequals("Content-Type", "Content-Typ"));
  EXPECT_EQ(trim(" \t\r\n\f\vx y \n"), "x y");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(utf8_length("\u0633\u0644\u0627\u0645 ok"), 7u);
  EXPECT_EQ(utf8_length("\U0001F600"), 1u);
  struct Case {
    std::string in, out;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain \u00e9\U0001F600", "plain \u00e9\U0001F600"},
      {"a\xFF"
       "b",
       "a" + bad + "b"},
      {"\xC0\xAF", bad + bad},                      // overlong
      {"\xED\xA0\x80", bad + bad + bad},            // surrogate
      {"\xE2\x82", bad},                            // cut short at the end
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

// The desktop app and the service each look the folder up; an installed app finds the service's
// database only if both read the same place.
TEST(File, DataFolderFollowsXdgElseHomeAndIsMade) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("quorvia-data-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto set = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  set("XDG_DATA_HOME", (root / "xdg").string());
  EXPECT_EQ(data_folder(), root / "xdg" / "quorvia");
  EXPECT_TRUE(fs::is_directory(root / "xdg" / "quorvia"));
  set("XDG_DATA_HOME", "");
  set("HOME", (root / "home").string());
  EXPECT_EQ(data_folder(), root / "home" / ".local" / "share" / "quorvia");
  EXPECT_TRUE(fs::is_directory(root / "home" / ".local" / "share" / "quorvia"));
  set("HOME", home);
  set("XDG_DATA_HOME", xdg);
  if (xdg.empty()) ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(root);
}

TEST(Uuid, OneSpellingPerUuidAndRandomOnesAreVersion4) {
  EXPECT_EQ(canonical_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"),
            "0f8fad5b-d9cb-469f-a165-70867728950e");
  for (const char* bad :
       {"", "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
        "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
        "0f8fad5b_d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e0"})
    EXPECT_FALSE(canonical_uuid(bad)) << bad;
  std::string a = random_uuid(), b = random_uuid();
  EXPECT_NE(a, b);
  EXPECT_EQ(canonical_uuid(a), a);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
}

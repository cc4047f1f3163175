/*
 * Tests the packed asset table, the resolver that turns a request URL into a stored file, and the
 * answer cache. The embedded table is checked against the fixture directory. RuntimeTable builds
 * small tables in memory for cases the fixtures cannot show: a missing landing page, a header
 * policy file, corrupt bytes and tight cache budgets. The resolver is driven through answer(),
 * requested_name() and content_type_for(). The cache tests compare AnswerCache::answer with the
 * uncached answer() and count decompressions to show that a file is decoded again only after it
 * has been dropped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/file.hpp"
#include "host/assets/answer_cache.hpp"
#include "host/assets/asset_table.hpp"
#include "host/assets/resolve.hpp"

namespace fs = std::filesystem;
using namespace quorvia::assets;

namespace {

// Decompresses the embedded entry for a key. An absent key gives a "<missing key>" text instead of
// dereferencing null, so a failed comparison names the key that was not found.
std::string stored(std::string_view key) {
  const AssetEntry* e = embedded_table().find(key);
  return e ? decompress(*e) : "<missing " + std::string(key) + ">";
}

// A table made at run time, for cases the fixture directory doesn't hold.
struct RuntimeTable {
  // Files are sorted by key before packing. The warming test restores this same order after it
  // appends an entry of its own.
  explicit RuntimeTable(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    // Each file is compressed and keeps its plain size, which becomes the last field of its
    // AssetEntry.
    for (auto& [key, plain] : files) packed.push_back({key, compress(plain, 5), plain.size()});
    // The entries point into the strings of packed. This is why packed is filled completely in the
    // first loop: a later push_back could reallocate the vector and move those strings, leaving
    // the pointers dangling.
    for (auto& p : packed)
      entries.push_back({p.key, reinterpret_cast<const unsigned char*>(p.bytes.data()),
                         p.bytes.size(), p.plain_size});
    // The table is built over entries, which are built over packed. All three are members so that
    // the bytes and the views live as long as the table.
    table = AssetTable(entries);
  }
  struct Packed {
    std::string key, bytes;
    size_t plain_size;
  };
  // Owns the compressed bytes that each AssetEntry points at.
  std::vector<Packed> packed;
  // A test may append to this vector and rebuild table from it, as the warming test does.
  std::vector<AssetEntry> entries;
  AssetTable table;
};

}  // namespace

// Every regular file under the fixture root must be present in the embedded table under "/" plus
// its relative path, and must decompress to exactly the bytes on disk.
TEST(Packer, EveryFixtureFileComesOutByteForByte) {
  const fs::path root = QUORVIA_FIXTURE_PAGES;
  size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on every platform, so a fixture file at icons/icon.png
    // is looked up as "/icons/icon.png".
    std::string key = "/" + fs::relative(f.path(), root).generic_string();
    ASSERT_NE(embedded_table().find(key), nullptr) << key;
    // A file that cannot be read is compared as empty, so the mismatch shows up as a failure
    // rather than an exception.
    EXPECT_EQ(stored(key), quorvia::read_file(f.path()).value_or("")) << key;
  }
  // Each fixture has already been found in the table, so equal counts mean the table holds nothing
  // beyond the fixtures.
  EXPECT_EQ(embedded_table().entries().size(), files);
  // Lookups are exact: no case folding, no normalisation.
  EXPECT_EQ(embedded_table().find("/INDEX.html"), nullptr);
  // The leading slash is part of every key, so a path without it is not found.
  EXPECT_EQ(embedded_table().find("index.html"), nullptr);
  // find does not resolve dot segments.
  EXPECT_EQ(embedded_table().find("/app/../index.html"), nullptr);
}

// Full URLs, bare paths, the empty string, queries, fragments and a percent-encoded slash must all
// reach a stored file with status 200. "/app" and "/app/" both give "/app.html". A path with no
// matching file, or one that differs only in case, falls back to "/index.html" instead of
// answering 404. "/404" gets its page only because a file by that name exists.
TEST(Resolve, RequestPathsAnswerTheRightStoredFile) {
  struct Case {
    const char* url;
    const char* key;
    const char* type;
  } cases[] = {
      {"quorvia://localhost/", "/index.html", "text/html"},
      {"quorvia://localhost", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/app", "/app.html", "text/html"},
      {"/app/", "/app.html", "text/html"},
      {"quorvia://localhost/app?add=1#top", "/app.html", "text/html"},
      {"/app/vault", "/app/vault.html", "text/html"},
      {"/app%2Fvault", "/app/vault.html", "text/html"},
      {"/app/index", "/index.html", "text/html"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/404", "/404.html", "text/html"},
      {"/icons/icon.png", "/icons/icon.png", "image/png"},
      {"/icons/logo.svg", "/icons/logo.svg", "image/svg+xml"},  // starts with <?xml: not sniffed
      {"/sitemap.xml", "/sitemap.xml", "text/xml"},
      {"/fonts/face.woff2", "/fonts/face.woff2", "application/font-woff"},
      {"/data.json", "/data.json", "application/json"},
      {"/.well-known/assetlinks.json", "/.well-known/assetlinks.json", "application/json"},
      {"/robots.txt?v=2", "/robots.txt", "text/plain"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/LICENSE", "/LICENSE", "text/html"},  // plain text without extension
      {"/App", "/index.html", "text/html"},   // keys are case-sensitive
  };
  for (const auto& c : cases) {
    AssetResponse r = answer(embedded_table(), c.url);
    EXPECT_EQ(r.status, 200) << c.url;
    // body is dereferenced, so every answer in these cases must carry one.
    EXPECT_EQ(*r.body, stored(c.key)) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    // With the embedded fixtures, each answer carries only the header that names the app origin.
    ASSERT_EQ(r.headers.size(), 1u) << c.url;
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                 "quorvia://localhost"}));
  }
}

// A leading slash and a trailing slash are dropped, and "/" alone becomes "index.html". The path
// is cut at the first "?" or "#", whichever comes first, before decoding, so "%2F" in a query has
// no effect. Bytes that are not valid UTF-8 become U+FFFD, and an escape that cannot be decoded is
// kept as written.
TEST(Resolve, RequestedNameDecoding) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"/", "index.html"},      {"/a/b/", "a/b"},
      {"/a%20b", "a b"},        {"/a+b", "a+b"},         // '+' is not a space in a path
      {"/%E2%9C%93", "\u2713"}, {"/%FF%41", "\uFFFDA"},  // invalid UTF-8 becomes U+FFFD
      {"/%E2%9C", "\uFFFD"},                             // truncated sequence: one replacement
      {"/%zz%4", "%zz%4"},                               // malformed escapes stay
      {"/x?y=%2F#z", "x"},      {"/x#y?z", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(requested_name(c.url), c.name) << c.url;
}

// Leading bytes usually decide before the name does: an HTML or XML opening wins over ".txt" or
// ".json", and leading spaces are skipped. A ".svg" name, though, keeps image/svg+xml even with an
// <html> opening. "<b>" counts as a tag opening but "<bold>" does not. Without a signature, only
// the extension after the last dot of the final segment counts. An unknown extension or no
// extension gives text/html.
TEST(Resolve, ContentTypeFromSignatureThenExtension) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"notes.txt", "<!DOCTYPE html><p>hi</p>", "text/html"},  // signature wins over extension
      {"notes.txt", "  <html lang=en>", "text/html"},
      {"notes.txt", "<b>bold", "text/html"},
      {"notes.txt", "<bold>", "text/plain"},  // not an HTML tag opening
      {"feed.json", "<?xml version='1.0'?><a/>", "text/xml"},
      {"pic.svg", "<html><svg/>", "image/svg+xml"},
      {"font.bin", "wOFFxxxx", "application/font-woff"},
      {"image", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "image/png"},
      {"a.js", "const x = 1;", "text/javascript"},
      {"a.json.js", "{}", "text/javascript"},  // only the last extension counts
      {"a.css", "body{}", "text/css"},
      {"a.ico", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
      {"a.html", "hello", "text/html"},
      {"manifest.webmanifest", "{}", "text/html"},
      {"noext", "plain words", "text/html"},
      {"dir.v2/noext", "plain words", "text/html"},  // a dot in a folder is no extension
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name, c.bytes), c.type) << c.name;
}

// With no "/index.html", a path that would fall back has nowhere to go. The answer is then a 500
// with a non-empty plain-text reason, while files that do exist still answer 200.
TEST(Resolve, MissingLandingPageAnswers500) {
  RuntimeTable without_landing(
      std::vector<std::pair<std::string, std::string>>{{"/app.html", "<!doctype html><p>board"}});
  AssetResponse r = answer(without_landing.table, "/nothing");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_FALSE(r.body->empty());
  EXPECT_EQ(answer(without_landing.table, "/app").status, 200);

  // An empty table fails in the same way, even for "/".
  RuntimeTable empty(std::vector<std::pair<std::string, std::string>>{});
  EXPECT_EQ(answer(empty.table, "/").status, 500);
}

// The members of a JSON object stored at "/headers.json" become extra headers on every answer.
// That includes the fallback answer for "/nowhere" and the full-URL form of "/". The origin header
// is still sent alongside them.
TEST(Resolve, EveryAnswerCarriesTheBuildsHeaders) {
  RuntimeTable site(std::vector<std::pair<std::string, std::string>>{
      {"/index.html", "<!doctype html><p>home"},
      {"/assets/app.js", "x"},
      {"/headers.json",
       R"({"Content-Security-Policy": "script-src 'self'; frame-ancestors 'none'",
           "Referrer-Policy": "no-referrer", "X-Content-Type-Options": "nosniff"})"}});
  for (const char* url : {"quorvia://localhost/", "/assets/app.js", "/nowhere"}) {
    auto headers = answer(site.table, url).headers;
    auto value = [&](std::string_view name) {
      for (const auto& [k, v] : headers)
        if (k == name) return v;
      return std::string("<none>");
    };
    EXPECT_EQ(value("Content-Security-Policy"), "script-src 'self'; frame-ancestors 'none'") << url;
    EXPECT_EQ(value("Referrer-Policy"), "no-referrer") << url;
    EXPECT_EQ(value("X-Content-Type-Options"), "nosniff") << url;
    EXPECT_EQ(value("Access-Control-Allow-Origin"), "quorvia://localhost") << url;
  }
  // A build without the file (or with a broken one) still loads, without the policy.
  RuntimeTable bare(std::vector<std::pair<std::string, std::string>>{
      {"/index.html", "<p>home"}, {"/headers.json", "{not json"}});
  // Only the origin header is left, so a policy file that cannot be parsed drops every policy
  // header instead of failing the answer.
  EXPECT_EQ(answer(bare.table, "/").headers.size(), 1u);
}

// The entry claims ten plain bytes but holds four bytes that do not decompress. answer must turn
// that failure into a 500 with a plain-text body. junk is static so the entry's pointer stays
// valid for the whole test.
TEST(Resolve, CorruptStoredFileIsAnErrorNotACrash) {
  static const unsigned char junk[] = {1, 2, 3, 4};
  AssetEntry entries[] = {{"/index.html", junk, sizeof junk, 10}};
  AssetResponse r = answer(AssetTable(entries), "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
}

// Every URL is asked twice in each of two rounds. The cached answer must equal the uncached one
// field by field, and the decompression count must equal the number of entries after both rounds.
// So no file is decoded twice, and URLs that reach the same file, such as "/app" and "/app/",
// share a single decode.
TEST(AnswerCache, AnswersMatchTheUncachedOnesByteForByteAndDecodeEachFileOnce) {
  AnswerCache cache(embedded_table());
  std::vector<std::string> urls = {"/",
                                   "/app",
                                   "/app/",
                                   "/app%2Fvault",
                                   "/no/such/page",
                                   "quorvia://localhost/robots.txt?v=1",
                                   "/LICENSE"};
  // Asking for every stored path makes sure each file is decoded at least once, so the count can
  // equal the number of entries exactly.
  for (const AssetEntry& e : embedded_table().entries()) urls.emplace_back(e.path);
  for (int round = 0; round < 2; ++round) {
    for (const std::string& url : urls) {
      AssetResponse want = answer(embedded_table(), url);
      AssetResponse got = cache.answer(url);
      EXPECT_EQ(got.status, want.status) << url;
      EXPECT_EQ(got.content_type, want.content_type) << url;
      EXPECT_EQ(got.headers, want.headers) << url;
      EXPECT_EQ(*got.body, *want.body) << url;
    }
    EXPECT_EQ(cache.decompressions(), embedded_table().entries().size()) << "round " << round;
  }
}

// The budget is counted in plain bytes. a and b fill 200 of the 250 bytes. Asking for a again
// makes b the least recent. index brings the total to 300, so b is dropped: 3 decodes and 200
// bytes kept. Asking for b again decodes it a fourth time and drops a, which is then the least
// recent. The 400-byte file is larger than the whole budget, so it is decoded on both requests,
// which gives 6.
TEST(AnswerCache, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  RuntimeTable t(std::vector<std::pair<std::string, std::string>>{
      {"/index.html", std::string(100, 'i')},
      {"/a.js", std::string(100, 'a')},
      {"/b.js", std::string(100, 'b')},
      {"/big.js", std::string(400, 'g')},
  });
  // The second argument is the byte budget. The other cache tests use the default.
  AnswerCache cache(t.table, 250);
  cache.answer("/a.js");
  cache.answer("/b.js");
  cache.answer("/a.js");        // a is now the more recent
  cache.answer("/index.html");  // over budget: b goes
  EXPECT_EQ(cache.decompressions(), 3u);
  EXPECT_EQ(cache.cached_bytes(), 200u);
  cache.answer("/a.js");
  cache.answer("/index.html");
  EXPECT_EQ(cache.decompressions(), 3u);  // both still kept
  cache.answer("/b.js");
  EXPECT_EQ(cache.decompressions(), 4u);  // b was dropped, decoded again
  // A file larger than the whole budget is answered in full, never kept.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(*cache.answer("/big.js").body, std::string(400, 'g'));
  EXPECT_EQ(cache.decompressions(), 6u);
  EXPECT_LE(cache.cached_bytes(), 250u);
}

// Four reader threads keep asking for two URLs while warm() runs on the test thread. Every body
// they receive must be complete and correct.
TEST(AnswerCache, WarmingDecodesEverythingOnceWhileRequestsAreAnswered) {
  static const unsigned char junk[] = {1, 2, 3, 4};
  RuntimeTable t(std::vector<std::pair<std::string, std::string>>{
      {"/index.html", "<!doctype html><p>landing"},
      {"/app.html", "<!doctype html><p>board"},
      {"/assets/app.js", std::string(200000, 'x')},
  });
  // A corrupt stored file among good ones: warming goes past it, and its answer stays a 500.
  t.entries.push_back(AssetEntry{"/bad.js", junk, sizeof junk, 10});
  std::sort(t.entries.begin(), t.entries.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
  t.table = AssetTable(t.entries);
  AnswerCache cache(t.table);
  std::vector<std::thread> readers;
  // Atomic because all four readers may increment it at the same moment.
  std::atomic<int> wrong{0};
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      for (int r = 0; r < 50; ++r) {
        // The whole 200000-byte body is compared, so a partly decoded answer would count as wrong.
        if (*cache.answer("/assets/app.js").body != std::string(200000, 'x')) ++wrong;
        if (*cache.answer("/app").body != "<!doctype html><p>board") ++wrong;
      }
    });
  cache.warm();
  // The readers are joined before counting, so their requests are finished and included in the
  // count read next.
  for (auto& th : readers) th.join();
  EXPECT_EQ(wrong, 0);
  // Decompressions done during and before warming. Answers served from memory afterwards must
  // leave this number unchanged.
  size_t after_warm = cache.decompressions();
  for (const char* url : {"/", "/app", "/assets/app.js"}) cache.answer(url);
  EXPECT_EQ(cache.decompressions(), after_warm);  // all served from memory
  // warm() did not stop at the corrupt entry, since the good files were served without decoding.
  // The corrupt file itself still answers 500.
  AssetResponse bad = cache.answer("/bad.js");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.content_type, "text/plain");
}

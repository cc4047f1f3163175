// Transport rules: health, routing errors, CORS and the static web root.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "fake_http.hpp"
#include "http/static_files.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

// The router answers before any handler here: an unknown path gets 404 and a known path with the
// wrong method gets 405, and both carry a non-empty message.
TEST(HttpMisc, HealthAndRoutingErrors) {
  TestServer s;
  auto r = s.call("GET", "/api/health", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  r = s.call("GET", "/api/nothing/here", "");
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.message().empty());
  r = s.call("PUT", "/api/tasks", "");
  EXPECT_EQ(r.status, 405);
  EXPECT_FALSE(r.message().empty());
  // Temporary (negative) and malformed ids never reach a handler.
  std::string t = s.new_user("ada@example.com");
  // The caller is signed in, so a 401 can't stand in for the routing result. Neither id matches
  // the route's id pattern, so no handler runs and the answer is 404, not a handler's 400.
  EXPECT_EQ(s.call("DELETE", "/api/tasks/-3", t).status, 404);
  EXPECT_EQ(s.call("DELETE", "/api/tasks/1x", t).status, 404);
  // Without a web root, other paths are plain 404s.
  EXPECT_EQ(s.call("GET", "/index.html", "").status, 404);
}

// Every path in the served OpenAPI document that has a GET is checked against HEAD, so a new GET
// route is covered without editing this test.
TEST(HttpMisc, HeadAnswersEveryGetRouteAnd405NamesTheAllowedMethods) {
  TestServer s;
  std::string t = s.new_user("ada@example.com");
  // A real task and one of its steps are created first, so the templated paths resolve to existing
  // rows and GET answers carry real bodies instead of 404s.
  auto task = s.call("POST", "/api/tasks", t, {{"title", "one"}, {"day", "2026-12-14"}});
  ASSERT_EQ(task.status, 201);
  std::string id = std::to_string(task.json["id"].get<int64_t>());
  auto step = s.call("POST", "/api/tasks/" + id + "/steps", t, {{"title", "first"}});
  ASSERT_EQ(step.status, 201);
  std::string step_id = std::to_string(step.json["id"].get<int64_t>());

  auto doc = nlohmann::json::parse(openapi_document());
  int checked = 0;
  for (const auto& [path, item] : doc["paths"].items()) {
    if (!item.contains("get")) continue;
    // The document's paths are relative to the /api prefix, so it is put back before the call.
    std::string target = "/api" + path;
    // Only the first occurrence of each placeholder is replaced. For example, with task id 7 and
    // step id 12, "/tasks/{id}/steps/{stepId}" becomes "/api/tasks/7/steps/12".
    for (auto [name, value] : {std::pair{"{id}", id}, {"{stepId}", step_id}})
      if (auto at = target.find(name); at != std::string::npos)
        target.replace(at, std::string(name).size(), value);
    auto get = s.call("GET", target, t);
    auto head = s.call("HEAD", target, t);
    // HEAD must mirror GET's status whatever it is, errors included, and must never be refused as
    // an unknown method.
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_NE(head.status, 405) << target;
    // The length GET names, or none where GET streams its body.
    EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length")) << target;
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type")) << target;
    EXPECT_EQ(head.body, "") << target;
    ++checked;
  }
  // Guards against the loop passing while checking nothing, such as when the document lost its
  // paths or its get entries.
  EXPECT_GT(checked, 15);

  struct Case {
    const char* method;
    std::string path;
    const char* allow;
  };
  // Each expected Allow value lists the methods the path has, in a fixed order and
  // comma-separated. Paths with a GET also name HEAD, which the loop above shows they answer.
  const Case cases[] = {
      {"PUT", "/api/tasks", "POST"},
      {"POST", "/api/tasks/week", "GET, HEAD"},
      {"PUT", "/api/tasks/" + id, "PATCH, DELETE"},
      {"PATCH", "/api/push/subscribe", "POST, DELETE"},
      {"DELETE", "/api/health", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    auto r = s.call(c.method, c.path, t);
    EXPECT_EQ(r.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(r.header("Allow"), c.allow) << c.method << " " << c.path;
    EXPECT_FALSE(r.message().empty());
  }
}

// Every /api answer carries nosniff, while Cache-Control: no-store depends on the request carrying
// a token, not on the status or route.
TEST(HttpMisc, ApiAnswersAreNotSniffedAndSignedInOnesNotStored) {
  TestServer s;
  std::string t = s.new_user("ada@example.com");
  struct Case {
    const char* method;
    const char* path;
    bool signed_in;
    const char* cache;
  };
  // The unsigned inbox request gets a 401 but expects no Cache-Control. Only answers to
  // token-bearing requests are marked no-store, even when they are errors.
  const Case cases[] = {
      {"GET", "/api/tasks/inbox", true, "no-store"},
      {"GET", "/api/tasks/9999999", true, "no-store"},  // errors too
      {"GET", "/api/export.ics", true, "no-store"},
      {"GET", "/api/health", false, ""},
      {"GET", "/api/tasks/inbox", false, ""},  // 401: nothing of anyone's
      {"PUT", "/api/tasks", false, ""},
  };
  for (const auto& c : cases) {
    // An empty token sends the request with no credentials.
    auto r = s.call(c.method, c.path, c.signed_in ? t : "");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(r.header("Cache-Control"), c.cache) << c.method << " " << c.path;
  }
}

TEST(HttpMisc, CorsAllowsListedOriginsOnly) {
  TestServer s;
  // Sends an OPTIONS preflight asking for PATCH with the three request headers the client uses.
  // nullptr fills the place other calls use for a JSON body.
  auto preflight = [&](const char* origin) {
    return s.call(
        "OPTIONS", "/api/tasks", "", nullptr,
        {{"Origin", origin},
         {"Access-Control-Request-Method", "PATCH"},
         {"Access-Control-Request-Headers", "authorization, content-type, idempotency-key"}});
  };
  auto r = preflight("quorvia://localhost");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quorvia://localhost");
  // Membership is checked by substring, so the lists may come in any order and with any
  // separators.
  for (const char* m : {"GET", "POST", "PATCH", "DELETE", "OPTIONS"})
    EXPECT_NE(r.header("Access-Control-Allow-Methods").find(m), std::string::npos) << m;
  for (const char* h : {"Authorization", "Content-Type", "Idempotency-Key"})
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find(h), std::string::npos) << h;

  // For an origin not on the list, only the absence of the allow-origin header is checked, not the
  // status.
  r = preflight("https://evil.example");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");

  // Ordinary answers (errors included) carry the header for an allowed origin only.
  r = s.call("GET", "/api/tasks/inbox", "", nullptr, {{"Origin", "quorvia://localhost"}});
  // The 401 still carries the origin header, so a listed client can read the error instead of
  // seeing an opaque failure.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quorvia://localhost");
  r = s.call("GET", "/api/health", "", nullptr, {{"Origin", "https://evil.example"}});
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");

  // So do bodies written as they are made (the export): the desktop window reads them from
  // its own origin.
  std::string token = s.new_user("ada@example.com");
  // /api/export with a token answers 200, and its headers must carry the origin as well.
  r = s.call("GET", "/api/export", token, nullptr, {{"Origin", "quorvia://localhost"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quorvia://localhost");
}

// Builds a throwaway site. The site lives in out/, while secret.txt sits one level up in dir.path,
// outside the root, so traversal and symlink cases have a real file to reach.
struct WebRoot {
  TempDir dir;
  // Declared after dir, so member initialisation order makes dir.path ready before root is
  // computed.
  std::filesystem::path root = dir.path / "out";
  WebRoot() {
    write("index.html", "<h1>home</h1>");
    write("app.html", "<h1>app</h1>");
    write("app/profile.html", "<h1>profile</h1>");
    write("docs/index.html", "<h1>docs</h1>");
    write("404.html", "<h1>lost</h1>");
    write("assets/app-1a2b.js", "console.log(1)");
    write("assets/font.woff2", "wOF2");
    write("manifest.webmanifest", "{}");
    write("sw.js", "self");
    write(".well-known/assetlinks.json", "[]");
    // Dotfiles and dot-directories that must not be served, next to .well-known, which must be.
    write(".env", "SECRET=1");
    write(".git/config", "[core]");
    write("assets/.hidden.js", "hidden");
    // Written beside out/, not inside it, through dir.path directly rather than write().
    std::ofstream(dir.path / "secret.txt") << "do not serve";
    // leak.txt and outside/ are links leading out of the root, while alias.html links to a file
    // inside it; the cases below expect the first two refused and the last served.
    std::filesystem::create_symlink(dir.path / "secret.txt", root / "leak.txt");
    std::filesystem::create_directory_symlink(dir.path, root / "outside");
    std::filesystem::create_symlink(root / "app.html", root / "alias.html");
  }
  // Creates missing parent directories, then writes or truncates the file. Tests call it after
  // construction to add or replace files.
  void write(const std::string& rel, const std::string& text) {
    auto p = root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
};

TEST(HttpMisc, StaticWebRootLookupHeadersAndTraversal) {
  WebRoot web;
  ServerOptions options;
  options.web_root = web.root;
  TestServer s(options);
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* type;
    const char* cache;
  };
  // A null type or cache means that header isn't checked for the case. Extensionless paths resolve
  // to name.html or to a directory's index.html, the query is ignored, and every miss, refused
  // paths included, answers 404 with the 404.html body.
  const Case cases[] = {
      {"/", 200, "<h1>home</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/app", 200, "<h1>app</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/app?add=1", 200, "<h1>app</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/app/profile", 200, "<h1>profile</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/docs", 200, "<h1>docs</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/docs/", 200, "<h1>docs</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/assets/app-1a2b.js", 200, "console.log(1)", "text/javascript; charset=utf-8",
       "public, max-age=31536000, immutable"},
      {"/assets/font.woff2", 200, "wOF2", "font/woff2", "public, max-age=31536000, immutable"},
      {"/manifest.webmanifest", 200, "{}", "application/manifest+json", ""},
      {"/sw.js", 200, "self", "text/javascript; charset=utf-8", ""},
      {"/nowhere", 404, "<h1>lost</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/assets/missing.js", 404, "<h1>lost</h1>", "text/html; charset=utf-8", "no-cache"},
      {"/../secret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/%2e%2e/secret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/assets/%2E%2E/%2e%2e/secret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/..%2fsecret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/..%5csecret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/app%00.html", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/%zz", 404, "<h1>lost</h1>", nullptr, nullptr},
      // Hidden files and links out of the root are not part of the site.
      {"/.well-known/assetlinks.json", 200, "[]", "application/json", nullptr},
      {"/.env", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/%2eenv", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/.git/config", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/assets/.hidden.js", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/.well-known/../.env", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/leak.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/outside/secret.txt", 404, "<h1>lost</h1>", nullptr, nullptr},
      {"/alias", 200, "<h1>app</h1>", "text/html; charset=utf-8", nullptr},
  };
  for (const auto& c : cases) {
    // Each path is sent exactly as written, encoded dots, backslashes and NULs included.
    auto r = http_request(s.port(), "GET", c.path, "");
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    if (c.type) {
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.path;
    }
    if (c.cache) {
      EXPECT_EQ(r.header("Cache-Control"), c.cache) << c.path;
    }
  }
  auto head = http_request(s.port(), "HEAD", "/app", "");
  EXPECT_EQ(head.status, 200);
  // 12 is the byte length of "<h1>app</h1>": 4 + 3 + 5.
  EXPECT_EQ(head.header("Content-Length"), "12");
  EXPECT_EQ(head.body, "");
  // The API still answers JSON under the same server.
  EXPECT_EQ(http_request(s.port(), "GET", "/api/nothing", "").header("Content-Type"),
            "application/json");
}

TEST(HttpMisc, StaticFilesAnswerConditionalRequestsAndSendTheBuildsCompressedCopies) {
  WebRoot web;
  // Precompressed siblings of the asset. The server picks among them by Accept-Encoding instead of
  // compressing on the fly.
  web.write("assets/app-1a2b.js.br", "BROTLI");
  web.write("assets/app-1a2b.js.gz", "GZIP");
  web.write("app.html.gz", "GZ-APP");
  // headers.json in the root lists extra headers for every web-root answer; its own serving is
  // checked further down.
  web.write("headers.json", R"({"Content-Security-Policy": "script-src 'self'; object-src 'none'",
                                "Referrer-Policy": "no-referrer"})");
  TestServer s({{}, web.root});
  auto get = [&](const char* path, Headers h = {}) {
    return http_request(s.port(), "GET", path, "", h);
  };

  struct Case {
    const char* accept;
    const char* body;
    const char* coding;
  };
  // br is preferred when allowed, gzip next, else the plain file. "br;q=0, gzip;q=0.5" rules out
  // br, so gzip. "*" allows both, so br. "*;q=0" refuses every coding, so the plain file.
  // "br;q=0.0, *" refuses br by name while "*" still admits gzip.
  const Case codings[] = {
      {"", "console.log(1)", ""},      {"gzip, deflate, br", "BROTLI", "br"},
      {"gzip", "GZIP", "gzip"},        {"br;q=0, gzip;q=0.5", "GZIP", "gzip"},
      {"*", "BROTLI", "br"},           {"*;q=0", "console.log(1)", ""},
      {"br;q=0.0, *", "GZIP", "gzip"}, {"identity", "console.log(1)", ""},
  };
  std::set<std::string> etags;
  for (const auto& c : codings) {
    auto r = get("/assets/app-1a2b.js", {{"Accept-Encoding", c.accept}});
    EXPECT_EQ(r.status, 200) << c.accept;
    EXPECT_EQ(r.body, c.body) << c.accept;
    EXPECT_EQ(r.header("Content-Encoding"), c.coding) << c.accept;
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding") << c.accept;
    EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8") << c.accept;
    etags.insert(r.header("ETag"));
  }
  // The eight requests are served as three representations (plain, br and gzip), and each must
  // have a distinct ETag that stays the same across repeats.
  EXPECT_EQ(etags.size(), 3u) << "each coding is its own representation";
  // A file without copies does not vary; the 404 page is never sent compressed.
  EXPECT_EQ(get("/sw.js", {{"Accept-Encoding", "br"}}).header("Vary"), "");
  // /nowhere must answer with the plain 404.html body even though the request allows gzip.
  EXPECT_EQ(get("/nowhere", {{"Accept-Encoding", "gzip"}}).body, "<h1>lost</h1>");

  // Conditional requests.
  auto first = get("/app");
  // The plain answer's tag and date are captured here and reused as the client's cached
  // validators.
  std::string etag = first.header("ETag"), modified = first.header("Last-Modified");
  ASSERT_FALSE(etag.empty());
  // 29 characters is the fixed length of an IMF-fixdate, for example "Sun, 06 Nov 1994 08:49:37
  // GMT".
  ASSERT_EQ(modified.size(), 29u) << modified;
  struct Conditional {
    const char* name;
    Headers headers;
    int status;
  };
  // When If-None-Match is present it decides alone, so a wrong tag beside a current date still
  // gives 200. A weak W/ form in a list still matches. The last case asks for gzip, whose
  // representation, app.html.gz, has a different tag from the stored plain one.
  const Conditional conditionals[] = {
      {"same tag", {{"If-None-Match", etag}}, 304},
      {"weak form of it, in a list", {{"If-None-Match", "\"x\", W/" + etag}}, 304},
      {"any", {{"If-None-Match", "*"}}, 304},
      {"other tag", {{"If-None-Match", "\"other\""}}, 200},
      {"not modified since", {{"If-Modified-Since", modified}}, 304},
      {"modified since", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
      {"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
      // A date after the server's clock was never handed out: ignored.
      {"a date in the future", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 200},
      {"the tag wins over the date",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}},
       200},
      {"tag of another coding", {{"If-None-Match", etag}, {"Accept-Encoding", "gzip"}}, 200},
  };
  for (const auto& c : conditionals) {
    auto r = get("/app", c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    // A 304 repeats the validator and the caching rule so the client can keep its copy, but sends
    // no body.
    if (c.status == 304) {
      EXPECT_EQ(r.body, "") << c.name;
      EXPECT_EQ(r.header("ETag"), etag) << c.name;
      EXPECT_EQ(r.header("Cache-Control"), "no-cache") << c.name;
    }
  }
  // Conditional handling applies to HEAD as well as GET.
  auto head = http_request(s.port(), "HEAD", "/app", "", {{"If-None-Match", etag}});
  EXPECT_EQ(head.status, 304);

  // The build's headers go on every answer of the web root, pages, files and the 404 page.
  for (const char* path : {"/", "/assets/app-1a2b.js", "/nowhere"}) {
    // /nowhere is included to show the extra headers reach the 404 page too.
    auto r = get(path);
    EXPECT_EQ(r.header("Content-Security-Policy"), "script-src 'self'; object-src 'none'") << path;
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer") << path;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << path;
  }
  // The header list itself is the service's to read, not a page's: not served, nor its copies.
  web.write("headers.json.br", "BROTLI");
  // "%68eaders.json" decodes to headers.json, so the refusal must hold after percent-decoding, not
  // only on the literal name.
  for (const char* path : {"/headers.json", "/headers.json.br", "/%68eaders.json"}) {
    auto r = get(path, {{"Accept-Encoding", "br"}});
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("Content-Security-Policy"), std::string::npos) << path;
  }
  // Other methods on the web root: 405 naming the two it has.
  auto post = http_request(s.port(), "POST", "/app", "x");
  // Any method besides GET and HEAD on a web-root path answers 405 naming those two.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET, HEAD");
}

TEST(StaticFiles, AcceptEncodingAndHttpDates) {
  // 784111777 seconds after the Unix epoch is the date shown, and parsing is its exact inverse.
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // Rejected inputs: empty, the obsolete weekday-and-dashes form, UTC in place of GMT, an unknown
  // month and a non-digit day.
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 0x Nov 1994 08:49:37 GMT"})
    EXPECT_FALSE(parse_http_date(bad)) << bad;
  // Coding names match case-insensitively and with spaces around ";". Any q above zero, even
  // 0.001, accepts; "0.000" refuses. A longer name sharing the prefix doesn't match, and an empty
  // header accepts nothing.
  EXPECT_TRUE(accepts_coding("GZIP", "gzip"));
  EXPECT_TRUE(accepts_coding("br ; q=1", "br"));
  EXPECT_FALSE(accepts_coding("br;q=0.000", "br"));
  EXPECT_TRUE(accepts_coding("br;q=0.001", "br"));
  EXPECT_FALSE(accepts_coding("brotli", "br"));
  EXPECT_FALSE(accepts_coding("", "br"));
}

// Whitespace after the JSON value is allowed. Anything else after it (a NUL byte, stray text or a
// second object) is a 400 with the fixed message.
TEST(HttpMisc, JsonBodyEndsWithTheJson) {
  TestServer s;
  s.new_user("ada@example.com");
  const std::string login = R"({"email":"ada@example.com","password":"correct horse"})";
  // std::string(1, '\0') puts a real NUL byte in the body, which a string literal would have ended
  // at.
  const std::pair<std::string, int> cases[] = {
      {login, 200},
      {login + "\n\t ", 200},
      {login + std::string(1, '\0'), 400},
      {login + std::string(1, '\0') + "anything", 400},
      {login + " x", 400},
      {login + login, 400},
  };
  for (const auto& [body, status] : cases) {
    auto r = http_request(s.port(), "POST", "/api/auth/login-password", body,
                          {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, status) << body;
    if (status == 400) {
      EXPECT_EQ(r.message(), "The request body isn't valid JSON.") << body;
    }
  }
}

TEST(StaticFiles, SafeRelativePathsAndContentTypes) {
  // Leading and repeated slashes collapse and %20 decodes to a space.
  EXPECT_EQ(*safe_relative_path("/a/b%20c.html"), std::filesystem::path("a/b c.html"));
  EXPECT_EQ(*safe_relative_path("//a///b"), std::filesystem::path("a/b"));
  EXPECT_EQ(*safe_relative_path("/.well-known/a.json"),
            std::filesystem::path(".well-known/a.json"));
  // Refused: "." and ".." segments, encoded or not; an encoded backslash; a NUL; a bad escape; and
  // dot-names other than a top-level .well-known with a file beneath it.
  for (const char* bad : {"/..", "/a/../b", "/%2e%2E/x", "/a/./b", "/a%5cb", "/a%00", "/%G0",
                          "/.env", "/a/.git", "/.well-known", "/a/.well-known/x"})
    EXPECT_FALSE(safe_relative_path(bad)) << bad;
  const std::pair<const char*, const char*> types[] = {
      {"a.css", "text/css; charset=utf-8"},
      {"a.woff", "font/woff"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.ico", "image/x-icon"},
      {"a.json", "application/json"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.xml", "application/xml"},
      {"A.HTML", "text/html; charset=utf-8"},
      {"a.bin", "application/octet-stream"},
  };
  // Types are chosen by extension, case-insensitively, with application/octet-stream for any
  // extension not listed.
  for (auto [file, type] : types) EXPECT_EQ(content_type_for(file), type) << file;
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

TEST(HttpMisc, ABusyDatabaseAnswers503WithAMessage) {
  // Skipped when a PostgreSQL test server is configured, because the lock taken below is SQLite's.
  if (!test_postgres_server().empty()) GTEST_SKIP() << "holds SQLite's write lock from outside";
  TestServer s;
  std::string token = s.new_user("ada@example.com");
  // Another process holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(s.db_path().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The write can't get the lock and must answer 503 with a message instead of hanging.
  auto r = s.call("POST", "/api/tasks", token, {{"title", "waits"}});
  EXPECT_EQ(r.status, 503);
  EXPECT_FALSE(r.message().empty());
  // Reads go on meanwhile.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", token).status, 200);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(s.call("POST", "/api/tasks", token, {{"title", "goes"}}).status, 201);
  // Exactly one task: the write refused with 503 left nothing behind.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", token).json.size(), 1u);
}

// The service's own PostgreSQL backends, by the application name the test database sets.
std::vector<int> backends_of(const std::string& db_url) {
  // 17 is the length of "application_name=", and everything after it to the end of the URL is
  // taken as the name.
  std::string app = db_url.substr(db_url.find("application_name=") + 17);
  std::vector<int> out;
  PGconn* c = PQconnectdb(test_postgres_server().c_str());
  const char* values[] = {app.c_str()};
  // The name goes in as a bound parameter, not spliced into the SQL text.
  PGresult* r = PQexecParams(c, "SELECT pid FROM pg_stat_activity WHERE application_name = $1", 1,
                             nullptr, values, nullptr, nullptr, 0);
  for (int i = 0; i < PQntuples(r); ++i) out.push_back(std::atoi(PQgetvalue(r, i, 0)));
  PQclear(r);
  PQfinish(c);
  return out;
}

// A database that is gone or frozen is a reason to come back later (503 with Retry-After), not a
// fault (500), and never a request held past the store's timeouts.
TEST(HttpMisc, ALostOrFrozenDatabaseAnswers503InTimeAndThenRecovers) {
  if (test_postgres_server().empty()) GTEST_SKIP() << "needs a database server to lose";
  TestServer s;
  std::string token = s.new_user("ada@example.com");
  ASSERT_EQ(s.call("POST", "/api/tasks", token, {{"title", "first"}}).status, 201);

  // The server ends every connection (a restart, a failover).
  for (int pid : backends_of(s.db_url())) kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto r = s.call("POST", "/api/tasks", token, {{"title", "lost"}});
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.header("Retry-After"), "1");
  // The broken connection was dropped: the next request gets a fresh one.
  EXPECT_EQ(s.call("POST", "/api/tasks", token, {{"title", "again"}}).status, 201);

  // Frozen: its backends stop answering without closing anything.
  auto frozen = backends_of(s.db_url());
  ASSERT_FALSE(frozen.empty());
  // SIGSTOP leaves the sockets open but unanswered, so only the store's own timeouts can end the
  // request.
  for (int pid : frozen) kill(pid, SIGSTOP);
  auto started = std::chrono::steady_clock::now();
  r = s.call("POST", "/api/tasks", token, {{"title", "frozen"}});
  auto waited = std::chrono::steady_clock::now() - started;
  // Resumed before any check, so the database's backends run again whatever the checks find.
  for (int pid : frozen) kill(pid, SIGCONT);
  EXPECT_EQ(r.status, 503) << r.body;
  // The request must end well within 7 seconds, not wait on the stopped backends indefinitely.
  EXPECT_LT(waited, std::chrono::milliseconds(7000));
  EXPECT_EQ(s.call("POST", "/api/tasks", token, {{"title", "thawed"}}).status, 201);
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {

TEST(HttpReady, ReadinessFailsWhileRequestsPileUpAndHealthStaysCheap) {
  TestServer s;
  std::string ada = s.new_user("ada@example.org");
  EXPECT_EQ(s.call("GET", "/api/ready", "").status, 200);
  EXPECT_EQ(s.call("GET", "/api/health", "").status, 200);
  const std::string& url = s.database_url();
  // "sqlite:" is 7 characters; the rest of the URL is the file path opened below.
  if (url.rfind("sqlite:", 0) != 0) GTEST_SKIP() << "the writer is held through SQLite";
  // Another process holds the database's writer: every write waits on a request worker.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::future<int>> writes;
  // Sixteen writes are queued on the held lock, each on its own thread, to occupy the request
  // workers.
  for (int i = 0; i < 16; ++i)
    writes.push_back(std::async(std::launch::async, [&] {
      return s.call("POST", "/api/tasks", ada, {{"title", "queued"}}).status;
    }));
  HttpResult ready;
  // Polls for up to about 2 seconds (100 tries, 20 ms apart) until readiness reports 503.
  for (int i = 0; i < 100; ++i) {
    ready = s.call("GET", "/api/ready", "");
    if (ready.status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Health must stay 200 while the workers are busy and readiness is failing.
  EXPECT_EQ(s.call("GET", "/api/health", "").status, 200);
  // The lock is released before the checks so the queued writes can finish and their futures don't
  // block.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(ready.status, 503);
  EXPECT_FALSE(ready.header("Retry-After").empty());
  // Every queued write must complete before readiness is expected to recover.
  for (auto& w : writes) w.get();
  EXPECT_EQ(s.call("GET", "/api/ready", "").status, 200);
}

TEST(HttpReady, AnswersWhileSlowOutsideCallsFillTheirPool) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting{0};
  // Each provider call counts itself, then blocks until released or for at most 20 seconds, then
  // fails with a 500.
  FakeHttp provider{[&](const FakeRequest&) {
    ++waiting;
    released.wait_for(std::chrono::seconds(20));
    return FakeAnswer{500, "{}", {}};
  }};
  ServerOptions o;
  o.api.ai = {provider.url("/v1"), "tiny", "sk-test", std::chrono::seconds(20)};
  TestServer s{o};
  // Four people's breakdowns wait on the provider at once, as many as the pool for slow
  // handlers has threads.
  std::vector<std::future<HttpResult>> slow;
  for (int i = 0; i < 4; ++i) {
    std::string token = s.new_user("user" + std::to_string(i) + "@example.org");
    auto task = s.call("POST", "/api/tasks", token, {{"title", "slow"}});
    std::string path =
        "/api/tasks/" + std::to_string(task.json["id"].get<int64_t>()) + "/breakdown";
    // token and path are captured by value because the loop's variables end before the thread
    // runs.
    slow.push_back(
        std::async(std::launch::async, [&s, token, path] { return s.call("POST", path, token); }));
  }
  // Waits up to 5 seconds (500 tries, 10 ms apart) for all four calls to be inside the fake
  // provider.
  for (int i = 0; i < 500 && waiting < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(waiting.load(), 4);
  auto ready = std::async(std::launch::async, [&] { return s.call("GET", "/api/ready", ""); });
  bool answered = ready.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Released before the assertion, so a failing ASSERT doesn't leave the slow calls waiting out
  // the provider's 20 seconds.
  release.set_value();
  ASSERT_TRUE(answered) << "readiness waited behind the slow calls";
  EXPECT_EQ(ready.get().status, 200);
  // Each slow call ends with 502 after the provider answers 500.
  for (auto& f : slow) EXPECT_EQ(f.get().status, 502);
}

}  // namespace quorvia::server::testing

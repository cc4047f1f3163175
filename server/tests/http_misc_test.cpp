// Transport rules: health, routing errors, CORS and the static web root.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "http/static_files.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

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
  EXPECT_EQ(s.call("DELETE", "/api/tasks/-3", t).status, 404);
  EXPECT_EQ(s.call("DELETE", "/api/tasks/1x", t).status, 404);
  // Without a web root, other paths are plain 404s.
  EXPECT_EQ(s.call("GET", "/index.html", "").status, 404);
}

TEST(HttpMisc, CorsAllowsListedOriginsOnly) {
  TestServer s;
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
  for (const char* m : {"GET", "POST", "PATCH", "DELETE", "OPTIONS"})
    EXPECT_NE(r.header("Access-Control-Allow-Methods").find(m), std::string::npos) << m;
  for (const char* h : {"Authorization", "Content-Type", "Idempotency-Key"})
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find(h), std::string::npos) << h;

  r = preflight("https://evil.example");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");

  // Ordinary answers (errors included) carry the header for an allowed origin only.
  r = s.call("GET", "/api/tasks/inbox", "", nullptr, {{"Origin", "quorvia://localhost"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quorvia://localhost");
  r = s.call("GET", "/api/health", "", nullptr, {{"Origin", "https://evil.example"}});
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");
}

struct WebRoot {
  TempDir dir;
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
    write(".env", "SECRET=1");
    write(".git/config", "[core]");
    write("assets/.hidden.js", "hidden");
    std::ofstream(dir.path / "secret.txt") << "do not serve";
    std::filesystem::create_symlink(dir.path / "secret.txt", root / "leak.txt");
    std::filesystem::create_directory_symlink(dir.path, root / "outside");
    std::filesystem::create_symlink(root / "app.html", root / "alias.html");
  }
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
  EXPECT_EQ(head.header("Content-Length"), "12");
  EXPECT_EQ(head.body, "");
  // The API still answers JSON under the same server.
  EXPECT_EQ(http_request(s.port(), "GET", "/api/nothing", "").header("Content-Type"),
            "application/json");
}

TEST(HttpMisc, JsonBodyEndsWithTheJson) {
  TestServer s;
  s.new_user("ada@example.com");
  const std::string login = R"({"email":"ada@example.com","password":"correct horse"})";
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
  EXPECT_EQ(*safe_relative_path("/a/b%20c.html"), std::filesystem::path("a/b c.html"));
  EXPECT_EQ(*safe_relative_path("//a///b"), std::filesystem::path("a/b"));
  EXPECT_EQ(*safe_relative_path("/.well-known/a.json"),
            std::filesystem::path(".well-known/a.json"));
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
  for (auto [file, type] : types) EXPECT_EQ(content_type_for(file), type) << file;
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

TEST(HttpMisc, ABusyDatabaseAnswers503WithAMessage) {
  if (!test_postgres_server().empty()) GTEST_SKIP() << "holds SQLite's write lock from outside";
  TestServer s;
  std::string token = s.new_user("ada@example.com");
  // Another process holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(s.db_path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto r = s.call("POST", "/api/tasks", token, {{"title", "waits"}});
  EXPECT_EQ(r.status, 503);
  EXPECT_FALSE(r.message().empty());
  // Reads go on meanwhile.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", token).status, 200);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(s.call("POST", "/api/tasks", token, {{"title", "goes"}}).status, 201);
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", token).json.size(), 1u);
}

// The service's own PostgreSQL backends, by the application name the test database sets.
std::vector<int> backends_of(const std::string& db_url) {
  std::string app = db_url.substr(db_url.find("application_name=") + 17);
  std::vector<int> out;
  PGconn* c = PQconnectdb(test_postgres_server().c_str());
  const char* values[] = {app.c_str()};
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
  for (int pid : frozen) kill(pid, SIGSTOP);
  auto started = std::chrono::steady_clock::now();
  r = s.call("POST", "/api/tasks", token, {{"title", "frozen"}});
  auto waited = std::chrono::steady_clock::now() - started;
  for (int pid : frozen) kill(pid, SIGCONT);
  EXPECT_EQ(r.status, 503) << r.body;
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
  if (url.rfind("sqlite:", 0) != 0) GTEST_SKIP() << "the writer is held through SQLite";
  // Another process holds the database's writer: every write waits on a request worker.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::future<int>> writes;
  for (int i = 0; i < 16; ++i)
    writes.push_back(std::async(std::launch::async, [&] {
      return s.call("POST", "/api/tasks", ada, {{"title", "queued"}}).status;
    }));
  HttpResult ready;
  for (int i = 0; i < 100; ++i) {
    ready = s.call("GET", "/api/ready", "");
    if (ready.status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(s.call("GET", "/api/health", "").status, 200);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(ready.status, 503);
  EXPECT_FALSE(ready.header("Retry-After").empty());
  for (auto& w : writes) w.get();
  EXPECT_EQ(s.call("GET", "/api/ready", "").status, 200);
}

}  // namespace quorvia::server::testing

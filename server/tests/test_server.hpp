// A real board service on an ephemeral loopback port with a fresh database, and a small HTTP
// client to talk to it. The clock is the test's to set.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "api/context.hpp"
#include "http/server.hpp"
#include "store/store.hpp"

namespace quorvia::server::testing {

struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// The PostgreSQL server the tests may use (QUORVIA_TEST_DB=postgres://…), or "".
std::string test_postgres_server();

// While one lives, test databases are made on this server instead ("" for SQLite), for tests
// that need both stores at once.
class DatabaseServerOverride {
 public:
  explicit DatabaseServerOverride(std::string server);
  ~DatabaseServerOverride();
  DatabaseServerOverride(const DatabaseServerOverride&) = delete;
  DatabaseServerOverride& operator=(const DatabaseServerOverride&) = delete;

 private:
  std::optional<std::string> before_;
};

// A fresh, empty database for one test: a SQLite file under dir, or, given a PostgreSQL
// server, a schema of its own there, dropped afterwards.
class TestDatabase {
 public:
  TestDatabase(const std::filesystem::path& dir, const std::string& postgres_server);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  const std::string& url() const { return url_; }
  // Ends the server side of every connection to a PostgreSQL test database, as a server
  // restart or a network cut would.
  void cut_connections();

 private:
  std::string url_;
  std::string server_;
  std::string schema_;
};

struct HttpResult {
  int status = 0;
  std::string body;
  nlohmann::json json;  // parsed body, or null
  Headers headers;
  std::string header(std::string_view name) const;
  std::string message() const { return json.is_object() ? json.value("message", "") : ""; }
};

// One request on a fresh connection.
HttpResult http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body, const Headers& headers = {});

struct ServerOptions {
  ApiOptions api;
  std::optional<std::filesystem::path> web_root;
  int threads = 2;
  std::vector<std::string> public_origins{};
  std::optional<std::filesystem::path> downloads_dir{};
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();

  uint16_t port() const { return port_; }
  Store& store() { return *store_; }
  // For a second store on the same database, as a second service process would have.
  const std::string& db_url() const { return db_.url(); }
  std::filesystem::path db_path() const { return dir_.path / "test.db"; }
  const std::string& database_url() const { return db_.url(); }
  void set_now(TimePoint t) { now_ms_ = t.time_since_epoch().count(); }
  void set_today(const std::string& day_key, int hour = 12);
  TimePoint now() const { return TimePoint(std::chrono::milliseconds(now_ms_.load())); }

  // Makes an account and signs it in; answers the token.
  std::string new_user(const std::string& email, const std::string& password = "correct horse");
  std::string login(const std::string& email, const std::string& password,
                    const std::string& user_agent = "tests");

  HttpResult call(const std::string& method, const std::string& path, const std::string& token,
                  const nlohmann::json& body = nullptr, Headers extra = {});

 private:
  TempDir dir_;
  TestDatabase db_{dir_.path, test_postgres_server()};
  std::unique_ptr<Store> store_;
  std::atomic<int64_t> now_ms_;
  std::unique_ptr<Api> api_;
  Router router_;
  std::unique_ptr<HttpServer> http_;
  std::thread thread_;
  uint16_t port_ = 0;
};

}  // namespace quorvia::server::testing

/*
 * Runs a real service for tests: TestServer builds a temp directory, a fresh database, a store,
 * the API and an HTTP server on an OS-chosen loopback port, then serves on its own thread. Its
 * members are created in declaration order, so the database exists before the store opens it. The
 * API reads the time through now(), which returns only what set_now or set_today stored, so tests
 * control the clock. http_request opens one connection per request and records a test failure when
 * an answer disagrees with the OpenAPI check. DatabaseServerOverride swaps a file-level setting
 * that test_postgres_server consults first.
 */
#include <utility>  // before asio (Boost 1.74 + g++ 12)

#include "test_server.hpp"

#include "api/feeds.hpp"
#include "http/downloads.hpp"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <random>
#include <stdexcept>

#include "domain/accounts.hpp"
#include "openapi_check.hpp"

namespace quorvia::server::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvia-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so it needs the
  // writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

namespace {

// Runs statements without values (schema names are made here from numbers) on the server.
void admin_exec(const std::string& server, const std::string& sql) {
  // Each call uses its own connection; the error is kept until PQfinish has run, and only then
  // thrown.
  PGconn* c = PQconnectdb(server.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    // Keeps NOTICE-level messages, such as those from DROP SCHEMA CASCADE, out of the test output.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    PGresult* r = PQexec(c, sql.c_str());
    // Rows are accepted too, since cut_connections runs a SELECT.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  if (!error.empty()) throw std::runtime_error("test database: " + error);
}

}  // namespace

namespace {
std::optional<std::string> server_override;
}

// The previous value is kept so nested overrides restore in reverse order.
DatabaseServerOverride::DatabaseServerOverride(std::string server) : before_(server_override) {
  server_override = std::move(server);
}

DatabaseServerOverride::~DatabaseServerOverride() { server_override = before_; }

std::string test_postgres_server() {
  if (server_override) return *server_override;
  const char* env = std::getenv("QUORVIA_TEST_DB");
  std::string server = env ? env : "";
  return server.rfind("postgres://", 0) == 0 || server.rfind("postgresql://", 0) == 0 ? server : "";
}

TestDatabase::TestDatabase(const std::filesystem::path& dir, const std::string& server) {
  // With no server, server_ and schema_ stay empty, which makes cut_connections and the destructor
  // do nothing.
  if (server.empty()) {
    url_ = "sqlite:" + (dir / "test.db").string();
    return;
  }
  static std::atomic<int> counter{0};
  // The process id and the counter keep names apart across processes and within one; the leading
  // letter makes a valid unquoted identifier, e.g. t4242_3_517000.
  std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
                       std::to_string(std::random_device{}() % 1000000);
  admin_exec(server, "CREATE SCHEMA " + schema);
  server_ = server;
  // In the URL built below, options carries -csearch_path=<schema> with '=' percent-encoded, so
  // tables made through it land in this schema; '&' is used when the server URL already has a
  // query.
  schema_ = schema;
  // The application name lets a test find this database's connections (to cut them).
  url_ = server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
         schema + "&application_name=" + schema;
}

// Only backends named after the schema end; the admin connection has no such name and survives.
void TestDatabase::cut_connections() {
  if (!schema_.empty())
    admin_exec(server_,
               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
               "application_name = '" +
                   schema_ + "'");
}

TestDatabase::~TestDatabase() {
  if (schema_.empty()) return;
  // A destructor must not throw, so drop failures are swallowed.
  try {
    admin_exec(server_, "DROP SCHEMA " + schema_ + " CASCADE");
  } catch (const std::exception&) {
    // A schema left behind is harmless in a throwaway cluster.
  }
}

// Header names are compared case-insensitively and the first match is returned; an absent header
// gives "".
std::string HttpResult::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

HttpResult http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body, const Headers& headers) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  // An unrecognised verb is sent as the literal method text.
  if (req.method() == http::verb::unknown) req.method_string(method);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty()) {
    req.body() = body;
    // prepare_payload sets Content-Length; an empty body sends no body at all.
    req.prepare_payload();
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The limit is raised above Beast's default so large answers still parse.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD answer carries Content-Length but no body, so the parser must not wait for one.
  parser.skip(method == "HEAD");
  http::read(stream, buffer, parser);
  auto& res = parser.get();
  HttpResult out;
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  for (const auto& f : res)
    out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  // Parsing does not throw; a body that is not JSON leaves json null.
  out.json = nlohmann::json::parse(out.body, nullptr, false);
  if (out.json.is_discarded()) out.json = nullptr;
  if (auto wrong =
          openapi_disagreement(method, target, out.status, out.header("Content-Type"), out.body))
    ADD_FAILURE() << *wrong;
  beast::error_code ec;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return out;
}

TestServer::TestServer(ServerOptions options) {
  // The clock is fixed before the API, which reads it through now(), is built.
  set_today("2026-12-14");
  // The store gets two connections per server thread.
  store_ = open_store(db_.url(), {.connections = 2 * options.threads});
  api_ = std::make_unique<Api>(
      *store_, [this] { return now(); }, options.api);
  add_all_routes(router_, *api_);
  std::optional<StaticFiles> web;
  if (options.web_root) web.emplace(*options.web_root);
  http_ = std::make_unique<HttpServer>(
      HttpOptions{
          .port = 0,
          .threads = options.threads,
          .log_requests = false,
          .admit_large_body = [this](const Request& r) { return api_->admit_large_body(r); },
          .public_origins = options.public_origins},
      router_, Cors({"quorvia://localhost"}), std::move(web));
  if (options.downloads_dir) {
    auto downloads = std::make_shared<Downloads>(*options.downloads_dir);
    http_->mount(std::string(Downloads::kPrefix),
                 [downloads](const Request& req) { return downloads->serve(req.path); });
  }
  http_->mount(std::string(kFeedPrefix),
               [this](const Request& req) { return serve_feed(*api_, req); });
  port_ = http_->port();
  // Assigned before the server thread starts, so no request runs while it is unset.
  api_->saturated = [this] { return http_->saturated(); };
  thread_ = std::thread([this] { http_->run(false); });
}

TestServer::~TestServer() {
  // The serving thread must finish before api_, store_ and the other members it uses are
  // destroyed.
  http_->stop();
  thread_.join();
}

void TestServer::set_today(const std::string& day_key, int hour) {
  auto day = parse_day_key(day_key);
  if (!day) throw std::invalid_argument("bad day key " + day_key);
  // Days and hours become milliseconds: day 2 at hour 12 gives (2*86400 + 12*3600)*1000 =
  // 216000000.
  set_now(TimePoint(std::chrono::milliseconds((*day * 86400 + hour * 3600) * 1000)));
}

std::string TestServer::new_user(const std::string& email, const std::string& password) {
  // The account is written straight to the store, with an empty second field, and then signed in
  // over HTTP.
  auto user = store_->write([&](Tx& tx) { return add_user(tx, email, "", password, now()); });
  if (!user) throw std::runtime_error("add_user: " + user.error().message);
  return login(email, password);
}

std::string TestServer::login(const std::string& email, const std::string& password,
                              const std::string& user_agent) {
  auto res = call("POST", "/api/auth/login-password", "",
                  {{"email", email}, {"password", password}}, {{"User-Agent", user_agent}});
  // Any status other than 200 throws, carrying the body.
  if (res.status != 200) throw std::runtime_error("login failed: " + res.body);
  return res.json["access_token"].get<std::string>();
}

HttpResult TestServer::call(const std::string& method, const std::string& path,
                            const std::string& token, const nlohmann::json& body, Headers extra) {
  // extra is a copy, so these additions never reach the caller's headers; a null body sends no
  // body and no Content-Type.
  if (!token.empty()) extra.emplace_back("Authorization", "Bearer " + token);
  std::string text;
  if (!body.is_null()) {
    text = body.dump();
    extra.emplace_back("Content-Type", "application/json");
  }
  return http_request(port_, method, path, text, extra);
}

}  // namespace quorvia::server::testing

// The quorvia-server binary itself: admin commands and a signal-driven stop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "domain/accounts.hpp"
#include "domain/password.hpp"
#include "service_process.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

// Holds the result of one CLI invocation. `output` holds stdout and stderr merged, in the order
// they were written.
struct Run {
  int exit_code;
  std::string output;
};

// Builds a shell line from the binary, the args and a stdin redirect, and adds 2>&1 so errors land
// in the output. Args pass through the shell exactly as written, which is why callers single-quote
// values that contain spaces. When stdin_text is given it is written to stdin.txt in dir;
// otherwise stdin is /dev/null.
Run run(const std::string& args, const std::optional<std::string>& stdin_text,
        const std::filesystem::path& dir) {
  std::string input = "/dev/null";
  if (stdin_text) {
    input = (dir / "stdin.txt").string();
    std::ofstream(input) << *stdin_text;
  }
  std::string cmd = std::string(QUORVIA_SERVER_BIN) + " " + args + " < " + input + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  // A process killed by a signal has no exit code, so it reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Cli, UserAddAndCount) {
  TempDir dir;
  std::string db = "--db sqlite:" + (dir.path / "cli.db").string();
  // The comparison is exact: a fresh database prints the count and one newline.
  EXPECT_EQ(run("user count " + db, std::nullopt, dir.path).output, "0\n");

  // Password from stdin: the first line without its newline.
  auto r = run("user add --email ' Ada@Example.com ' --name Ada " + db,
               "typed password\nsecond line\n", dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("typed password"), std::string::npos);  // never echoed
  r = run("user add --email ada@example.COM " + db, "another password\n", dir.path);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
  // The first call fails on the email, whose password is long enough. The second fails on the
  // 5-character password "short".
  EXPECT_NE(run("user add --email nope " + db, "long enough\n", dir.path).exit_code, 0);
  EXPECT_NE(run("user add --email short@example.com " + db, "short\n", dir.path).exit_code, 0);

  // Without stdin content the password is generated and printed once.
  r = run("user add --email gen@example.com " + db, std::nullopt, dir.path);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::smatch m;
  // The generated password is taken from the "Password: " line, up to the first whitespace.
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("Password: (\\S+)"))) << r.output;
  std::string generated = m[1];
  EXPECT_GE(generated.size(), 16u);

  // Two users exist: Ada and gen@. The two refused adds created none.
  EXPECT_EQ(run("user count " + db, std::nullopt, dir.path).output, "2\n");
  // Opens the same file directly to check what the CLI stored.
  auto store = open_store("sqlite:" + (dir.path / "cli.db").string(), {.connections = 1});
  auto creds = store->read([](Tx& tx) { return tx.find_user_by_email("ada@example.com"); });
  ASSERT_TRUE(creds && creds->password_hash);
  EXPECT_EQ(creds->user.email, "Ada@Example.com");
  EXPECT_EQ(creds->user.name, "Ada");
  EXPECT_TRUE(verify_password("typed password", *creds->password_hash));
  creds = store->read([](Tx& tx) { return tx.find_user_by_email("gen@example.com"); });
  EXPECT_TRUE(verify_password(generated, *creds->password_hash));
}

TEST(Cli, ServeStopsOnSigterm) {
  TempDir dir;
  ServiceProcess service("sqlite:" + (dir.path / "serve.db").string());
  EXPECT_EQ(http_request(service.port, "GET", "/api/health", "").status, 200);
  // The request log line: method, path, status; no query.
  EXPECT_EQ(http_request(service.port, "GET", "/api/tasks/week?start=2026-01-01", "").status, 401);

  // stop() returns no status when serve has not exited.
  auto status = service.stop();
  ASSERT_TRUE(status) << "serve did not stop on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::string log = service.log();
  EXPECT_NE(log.find(R"("path":"/api/tasks/week")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("status":401)"), std::string::npos) << log;
  // The query string "start=…" must not appear anywhere in the log.
  EXPECT_EQ(log.find("start="), std::string::npos) << log;
}

TEST(Cli, BackupCopiesALiveDatabase) {
  TempDir dir;
  std::string live = (dir.path / "live.db").string();
  std::string copy = (dir.path / "copy.db").string();
  // The service holds the database open (WAL) while the backup runs.
  auto store = open_store("sqlite:" + live, {.connections = 2});
  ASSERT_TRUE(store->write(
      [](Tx& tx) { return add_user(tx, "ada@example.com", "", "pw pw pw pw", quorvia::now()); }));
  // The target already holds an unrelated file, so the backup has to replace it.
  std::ofstream(copy) << "yesterday's backup";

  auto r = run("backup --db sqlite:" + live + " --to " + copy, std::nullopt, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(run("user count --db sqlite:" + copy, std::nullopt, dir.path).output, "1\n");
  // After a successful run no file named with the .partial suffix is left next to the copy.
  EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));

  struct Case {
    std::string args;
    std::string says;
  };
  // Each case pairs a rejected command line with a phrase its output must contain: the source used
  // as its own target, a missing --to, a missing source database, and a PostgreSQL URL.
  const Case refused[] = {
      {"backup --db sqlite:" + live + " --to " + live, "overwrite"},
      {"backup --db sqlite:" + live, "--to"},
      {"backup --db sqlite:" + (dir.path / "none.db").string() + " --to " + copy, "no database"},
      {"backup --db postgres://u@127.0.0.1/q --to " + copy, "pg_dump"},
  };
  for (const auto& c : refused) {
    auto f = run(c.args, std::nullopt, dir.path);
    EXPECT_NE(f.exit_code, 0) << c.args;
    EXPECT_NE(f.output.find(c.says), std::string::npos) << c.args << ": " << f.output;
  }
  // The refused runs left the earlier backup alone.
  EXPECT_EQ(run("user count --db sqlite:" + copy, std::nullopt, dir.path).output, "1\n");
}

}  // namespace
}  // namespace quorvia::server::testing

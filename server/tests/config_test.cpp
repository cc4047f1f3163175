// serve's settings: the flag table, its environment fallbacks, and the README's copy of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "config.hpp"

namespace quorvia::server {
namespace {

// Sets environment variables for one test and removes them again.
struct Env {
  // Holds the variables to unset in the destructor. setenv is called with overwrite 1, so earlier
  // values are replaced and are not restored afterwards.
  std::vector<std::string> names;
  explicit Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [k, v] : vars) {
      setenv(k, v, 1);
      names.emplace_back(k);
    }
  }
  ~Env() {
    for (auto& n : names) unsetenv(n.c_str());
  }
};

// The environment is read first and the flags after it. Scalar flags replace their variable
// (threads 3 becomes 5, and --quiet=0 overrides QUORVIA_QUIET=1), while list flags append to it.
// Origins are a, b from the environment plus c from the flag. Proxies are one from the environment
// plus two from the comma-split flag, so index 1 is fd00::/8.
TEST(Config, EnvironmentFirstThenFlagsAndListsCollectFromBoth) {
  Env env({{"QUORVIA_THREADS", "3"},
           {"QUORVIA_ALLOW_ORIGINS", "https://a.example,https://b.example"},
           {"QUORVIA_TRUSTED_PROXIES", "10.0.0.0/8"},
           {"QUORVIA_QUIET", "1"}});
  ServeConfig cfg;
  // help starts true, so the EXPECT_FALSE below shows that parse_flags sets it back.
  bool help = true;
  auto err = parse_flags(serve_flags(cfg),
                         {"--threads", "5", "--allow-origin=https://c.example", "--trusted-proxy",
                          "fd00::/8,192.0.2.1", "--listen", "[::1]:9000", "--max-connections",
                          "300", "--quiet=0", "--db", "sqlite:/tmp/x.db"},
                         help);
  ASSERT_FALSE(err) << *err;
  EXPECT_FALSE(help);
  EXPECT_EQ(cfg.threads, 5);
  EXPECT_EQ(cfg.allow_origins, (std::vector<std::string>{"https://a.example", "https://b.example",
                                                         "https://c.example"}));
  ASSERT_EQ(cfg.trusted_proxies.size(), 3u);
  EXPECT_TRUE(cfg.trusted_proxies[1].contains(*parse_ip("fd00::7")));
  // The brackets around an IPv6 listen address are dropped from host.
  EXPECT_EQ(cfg.host, "::1");
  EXPECT_EQ(cfg.port, 9000);
  EXPECT_EQ(cfg.max_connections, 300);
  EXPECT_TRUE(cfg.log_requests);
  EXPECT_EQ(cfg.db, "sqlite:/tmp/x.db");
}

TEST(Config, IdleExitDurations) {
  // A bare number counts seconds, and the suffixes are s, m and h; for example "5m" gives 5 × 60 =
  // 300.
  for (auto [text, seconds] : {std::pair{"300", 300}, {"90s", 90}, {"5m", 300}, {"1h", 3600}}) {
    ServeConfig cfg;
    bool help = false;
    ASSERT_FALSE(parse_flags(serve_flags(cfg), {"--idle-exit", text}, help)) << text;
    EXPECT_EQ(cfg.idle_exit_seconds, seconds) << text;
  }
  // The default of 0 means serve never exits for idleness.
  ServeConfig never;
  EXPECT_EQ(never.idle_exit_seconds, 0);
}

TEST(Config, BadValuesNameTheirFlagOrVariable) {
  // Each error must contain the given text. In most cases that is the flag's name, but for a proxy
  // that is not an address it is the value itself.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--threads", "many"}, "--threads"},
      {{"--max-connections=-1"}, "--max-connections"},
      {{"--trusted-proxy", "10.0.0.0/40"}, "--trusted-proxy"},
      {{"--trusted-proxy", "proxy.example"}, "proxy.example"},
      {{"--listen", "8787"}, "--listen"},
      {{"--db"}, "--db needs a value"},
      {{"--quiet=maybe"}, "--quiet"},
      {{"--nope"}, "unknown option --nope"},
      {{"--idle-exit", "5 minutes"}, "--idle-exit"},
      {{"--idle-exit", "0"}, "--idle-exit"},
      {{"--idle-exit", "2d"}, "--idle-exit"},
  };
  for (const auto& [args, expected] : cases) {
    ServeConfig cfg;
    bool help = false;
    auto err = parse_flags(serve_flags(cfg), args, help);
    ASSERT_TRUE(err) << args[0];
    EXPECT_NE(err->find(expected), std::string::npos) << *err;
  }
  // A bad environment value fails parsing even with no flags, and the error starts with the
  // variable's name; rfind(…, 0) == 0 is a starts-with test.
  Env env({{"QUORVIA_LOGIN_ATTEMPTS", "ten"}});
  ServeConfig cfg;
  bool help = false;
  auto err = parse_flags(serve_flags(cfg), {}, help);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("QUORVIA_LOGIN_ATTEMPTS: ", 0), 0u) << *err;
}

TEST(Config, ReadmeListsEveryFlagWithItsVariable) {
  std::ifstream in(std::string(QUORVIA_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in);
  std::set<std::string> documented;
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `--", 0) != 0) continue;
    rows.push_back(line);
    // The name runs from index 3 up to the first space or backtick. For example, "| `--threads N`
    // |" gives "--threads".
    documented.insert(line.substr(3, line.find_first_of(" `", 3) - 3));
  }
  ServeConfig cfg;
  std::set<std::string> declared;
  for (const auto& f : serve_flags(cfg)) {
    declared.insert(f.name);
    // Each declared flag needs a row that starts with its name and value placeholder in backticks.
    // That row must also name the flag's variable in backticks.
    std::string cell = "| `" + f.name + (f.value.empty() ? "" : " " + f.value) + "`";
    bool found = false;
    for (const auto& row : rows)
      if (row.rfind(cell, 0) == 0) {
        found = true;
        EXPECT_NE(row.find("`" + f.env), std::string::npos) << row;
      }
    EXPECT_TRUE(found) << "README.md has no row starting " << cell;
  }
  // Comparing the two sets both ways also catches README rows for flags that serve no longer
  // declares.
  EXPECT_EQ(documented, declared);
}

}  // namespace
}  // namespace quorvia::server

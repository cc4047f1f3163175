// A service whose SQLite database fills its disk: a real filesystem that runs out (a small
// tmpfs mounted in a mount namespace of the service's own, so nothing outside sees it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "domain/accounts.hpp"
#include "service_process.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

// Mounts a tmpfs of size at $1/disk, puts the seed database there and starts the rest of the
// command line.
const char* kOnSmallDisk =
    "mount -t tmpfs -o size=$2 quorvia-full \"$1/disk\" && cp \"$1/seed.db\" "
    "\"$1/disk/board.db\" && shift 2 && exec \"$@\"";

bool can_mount_small_disks(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "probe");
  std::string cmd = "unshare -rm sh -c 'mount -t tmpfs -o size=64k probe \"$0\"' '" +
                    (dir / "probe").string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(DiskFull, AWriteThatDoesNotFitIs507AndLeavesNothingBehind) {
  TempDir dir;
  if (!can_mount_small_disks(dir.path)) GTEST_SKIP() << "no mount namespace for a small tmpfs";
  {
    auto seed = open_store("sqlite:" + (dir.path / "seed.db").string(), {.connections = 1});
    ASSERT_TRUE(seed->write(
        [&](Tx& tx) { return add_user(tx, "ada@example.com", "", "correct horse", now()); }));
  }
  std::filesystem::create_directories(dir.path / "disk");
  ServiceProcess service(
      "sqlite:" + (dir.path / "disk/board.db").string(),
      {"--vapid-key-file", (dir.path / "vapid.key").string()},
      {"unshare", "-rm", "sh", "-c", kOnSmallDisk, "sh", dir.path.string(), "1536k"});
  auto login = service.call("POST", "/api/auth/login-password", "",
                            {{"email", "ada@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.json["access_token"];

  // Long titles until the disk is full; every create answered 201 is kept.
  std::set<std::string> acknowledged;
  std::string refused;
  HttpResult full;
  for (int i = 0; i < 3000 && refused.empty(); ++i) {  // bounded: the disk holds far fewer
    std::string title = std::to_string(i) + " " + std::string(480, 'x');
    auto r = service.call("POST", "/api/tasks", token, {{"title", title}});
    if (r.status == 201) {
      acknowledged.insert(title);
    } else {
      refused = title;
      full = r;
    }
  }
  ASSERT_FALSE(refused.empty()) << "the disk never filled";
  ASSERT_FALSE(acknowledged.empty());
  EXPECT_EQ(full.status, 507) << full.body;
  EXPECT_EQ(full.json["message"], "The server's disk is full. Your change was not saved.");

  // Reads still work, and show every acknowledged task and nothing of the refused one.
  auto inbox = service.call("GET", "/api/tasks/inbox", token);
  ASSERT_EQ(inbox.status, 200) << inbox.body;
  std::set<std::string> kept;
  for (const auto& t : inbox.json) kept.insert(t["title"].get<std::string>());
  EXPECT_EQ(kept, acknowledged);

  // A change that needs room is refused the same way, and the task stays as it was.
  auto first = inbox.json[0];
  auto renamed = service.call("PATCH", "/api/tasks/" + std::to_string(first["id"].get<int64_t>()),
                              token, {{"title", std::string(500, 'y')}});
  EXPECT_EQ(renamed.status, 507) << renamed.body;
  EXPECT_EQ(service.call("GET", "/api/tasks/inbox", token).json[0]["title"], first["title"]);
  EXPECT_EQ(service.call("GET", "/api/health", "").status, 200);
}

}  // namespace
}  // namespace quorvia::server::testing

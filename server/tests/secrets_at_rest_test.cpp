// Files that hold secrets are made for their owner alone, and secrets others could read are
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ai/breakdown.hpp"
#include "common/file.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

// Masks st_mode with 0777 so only permission bits are compared and the file-type bits do not
// matter. A failed stat records a failure and returns 0.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(SecretsAtRest, ANewSqliteDatabaseAndItsLogAreOwnerOnly) {
  TempDir dir;
  auto path = dir.path / "board.db";
  auto store = open_store("sqlite:" + path.string());
  // Creating a user makes the store write, so the companion files checked next exist. mode_of
  // fails if one is missing.
  store->transact(Store::Mode::write, [](Tx& tx) {
    tx.create_user({.email = "ada@example.org", .name = "Ada", .password_hash = std::nullopt});
    return true;
  });
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
  // The backup copy must come out owner-only as well, not with the default umask.
  backup_database("sqlite:" + path.string(), (dir.path / "copy.db").string());
  EXPECT_EQ(mode_of(dir.path / "copy.db"), 0600u);
}

TEST(SecretsAtRest, TheDataFolderIsTheOwnersAlone) {
  TempDir dir;
  const char* before = std::getenv("XDG_DATA_HOME");
  // The previous value is kept so it can be restored at the end. An unset variable is unset again
  // rather than set to an empty string.
  const std::string saved = before ? before : "";
  ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  // data_folder is expected to create a "quorvia" folder under XDG_DATA_HOME with mode 0700.
  auto made = data_folder();
  EXPECT_EQ(made, dir.path / "quorvia");
  EXPECT_EQ(mode_of(made), 0700u);
  // One an earlier version left open to others is closed again.
  ::chmod(made.c_str(), 0755);
  // Calling it again on a folder that exists must tighten 0755 back to 0700, not only set the mode
  // when creating.
  EXPECT_EQ(mode_of(data_folder()), 0700u);
  if (before)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST(SecretsAtRest, AnAiKeyFileOthersCanReadIsRefused) {
  TempDir dir;
  auto path = (dir.path / "ai.key").string();
  std::ofstream(path) << "sk-test\n";
  ::chmod(path.c_str(), 0644);
  std::string why;
  // A key file readable by group or others is refused, and why explains the fix with "chmod 600".
  // After the chmod the same call returns the key without its trailing newline.
  EXPECT_FALSE(read_ai_key(path, why));
  EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(read_ai_key(path, why), "sk-test");
}

}  // namespace
}  // namespace quorvia::server::testing

// The installers under /downloads/: served from their folder, listed with size and SHA-256.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/crypto.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The parent folders are made first so nested paths such as sub/inner.deb can be written, and the
// stream is a temporary that closes at the end of the statement, so the whole file is on disk
// before the server is asked about it.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The folder mixes two plain files that must be listed and served with a dotfile, a file in a
// subfolder and a symlink to a file outside the folder, none of which may be reachable.
TEST(HttpDownloads, ServesAndListsThePlainFilesOfItsFolderOnly) {
  TempDir dir;
  fs::path downloads = dir.path / "downloads";
  // At 70000 bytes, the listed size and checksum are checked on more than a few bytes.
  std::string deb(70000, 'd');
  write(downloads / "quorvia_0.3.0_amd64.deb", deb);
  write(downloads / "Quorvia-android.apk", "apk");
  write(downloads / ".hidden", "secret");
  write(downloads / "sub" / "inner.deb", "inner");
  write(dir.path / "outside.txt", "outside");
  fs::create_symlink(dir.path / "outside.txt", downloads / "link.deb");
  ServerOptions options;
  options.downloads_dir = downloads;
  TestServer s(options);

  auto index = http_request(s.port(), "GET", "/downloads/index.json", "");
  ASSERT_EQ(index.status, 200) << index.body;
  EXPECT_EQ(index.header("Content-Type"), "application/json");
  // Only the two plain files appear, the apk before the deb, each with its byte size and the hex
  // SHA-256 of its contents.
  EXPECT_EQ(index.json, json::parse(R"({"files": [
    {"name": "Quorvia-android.apk", "size": 3, "sha256": ")" +
                                    sha256_hex("apk") + R"("},
    {"name": "quorvia_0.3.0_amd64.deb", "size": 70000, "sha256": ")" +
                                    sha256_hex(deb) + R"("}
  ]})"));
  // The page on quorvia://localhost reads it across origins.
  auto cors = http_request(s.port(), "GET", "/downloads/index.json", "",
                           {{"Origin", "quorvia://localhost"}});
  EXPECT_EQ(cors.header("Access-Control-Allow-Origin"), "quorvia://localhost");

  // The file comes back byte for byte, with a Debian package type and an attachment disposition
  // that names the file.
  auto file = http_request(s.port(), "GET", "/downloads/quorvia_0.3.0_amd64.deb", "");
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body, deb);
  EXPECT_EQ(file.header("Content-Type"), "application/vnd.debian.binary-package");
  EXPECT_EQ(file.header("Content-Disposition"), "attachment; filename=\"quorvia_0.3.0_amd64.deb\"");

  // Each of these answers 404: the hidden file, the file in the subfolder, the symlink, traversal
  // with an encoded slash or encoded dots, a missing file and the bare folder.
  for (const char* path : {"/downloads/.hidden", "/downloads/sub/inner.deb", "/downloads/link.deb",
                           "/downloads/..%2Foutside.txt", "/downloads/%2e%2e/outside.txt",
                           "/downloads/missing.exe", "/downloads/"})
    EXPECT_EQ(http_request(s.port(), "GET", path, "").status, 404) << path;
  EXPECT_EQ(http_request(s.port(), "POST", "/downloads/index.json", "").status, 404);

  // A file replaced by a new build is listed with its new checksum.
  write(downloads / "Quorvia-android.apk", "apk, rebuilt");
  // The index is recomputed from the folder on each request: "apk, rebuilt" is 12 bytes, and the
  // apk is still the first entry.
  auto after = http_request(s.port(), "GET", "/downloads/index.json", "");
  EXPECT_EQ(after.json["files"][0]["sha256"], sha256_hex("apk, rebuilt"));
  EXPECT_EQ(after.json["files"][0]["size"], 12);
}

// A TestServer built with default options answers 404 even for the index.
TEST(HttpDownloads, NoFolderNoDownloads) {
  TestServer s;
  EXPECT_EQ(http_request(s.port(), "GET", "/downloads/index.json", "").status, 404);
}

}  // namespace
}  // namespace quorvia::server::testing

#include "common/file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvia {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

std::filesystem::path data_folder() {
  namespace fs = std::filesystem;
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  fs::path dir = base / "quorvia";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The database, its log and the signing key live here: the owner's alone, also when an
  // earlier version made the folder readable by others.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return dir;
}

}  // namespace quorvia

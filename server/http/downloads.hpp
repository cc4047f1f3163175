// The installers offered on the download page, served from a folder of their own under
// /downloads/, with /downloads/index.json listing what is there (name, size, SHA-256) so the
// page shows a button only for a file that exists.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quorvia::server {

class Downloads {
 public:
  static constexpr std::string_view kPrefix = "/downloads/";

  explicit Downloads(std::filesystem::path dir);
  // path starts with kPrefix. Only plain files directly in the folder are served; anything else
  // is 404.
  Response serve(std::string_view path) const;
  // {"files": [{"name", "size", "sha256"}, …]} sorted by name.
  std::string index_json() const;

 private:
  // The checksum of a file as it is now; recomputed only when its size or time changes.
  std::string sha256_of(const std::filesystem::path& file) const;
  std::filesystem::path dir_;
  struct Sum {
    uintmax_t size;
    std::filesystem::file_time_type time;
    std::string hex;
  };
  mutable std::mutex m_;
  mutable std::map<std::string, Sum> sums_;
};

}  // namespace quorvia::server

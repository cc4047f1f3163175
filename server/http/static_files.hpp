// Serves the front end's static export from a folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace quorvia::server {

// Turns a request path into a relative file path: percent-decoded, split into segments, with
// "..", ".", other dot-names (except a leading ".well-known/") and NUL/backslash segments refused.
// Nullopt for a path that could escape or name a hidden file.
std::optional<std::filesystem::path> safe_relative_path(std::string_view raw_path);

std::string content_type_for(const std::filesystem::path& file);

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);
  // Lookup: the name, name + ".html", name + "/index.html"; otherwise 404.html with status 404.
  // Files reached through a symbolic link that leaves the root count as missing.
  Response serve(std::string_view raw_path) const;
  // The file a path resolves to, if any (for tests).
  std::optional<std::filesystem::path> resolve(std::string_view raw_path) const;

 private:
  bool inside_root(const std::filesystem::path& file) const;
  std::filesystem::path root_;
};

}  // namespace quorvia::server

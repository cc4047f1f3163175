// Reading a whole file, for the places that serve, pack or check files as they are.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorvia {

// The file's bytes, or nothing when it cannot be opened or read to its end.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace quorvia

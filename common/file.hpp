// Reading a whole file, for the places that serve, pack or check files as they are; and the
// data folder the service keeps its files in.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorvia {

// The file's bytes, or nothing when it cannot be opened or read to its end.
std::optional<std::string> read_file(const std::filesystem::path& path);

// $XDG_DATA_HOME/quorvia, else ~/.local/share/quorvia; created. The desktop app starts its
// service on the database the service itself would choose, so both ask here.
std::filesystem::path data_folder();

}  // namespace quorvia

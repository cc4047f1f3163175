/*
 * Serves installer files from one folder under /downloads/, plus a generated index.json listing
 * each plain file's name, size and SHA-256. serve rejects any name that is not a single printable
 * segment, and refuses symbolic links and non-regular files. index_json walks the folder and asks
 * sha256_of for each file. sha256_of caches each checksum under the file name, keyed also on size
 * and modification time, behind a mutex, so a file is rehashed only after it changes.
 */
#include "http/downloads.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/crypto.hpp"
#include "common/file.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace quorvia::server {
namespace fs = std::filesystem;

namespace {

// A name fit to serve: one segment, no hidden files, nothing that could climb out.
bool plain_name(std::string_view name) {
  // The leading-dot test also rules out "." and "..", so a name can never climb out of the folder.
  if (name.empty() || name.front() == '.') return false;
  // Printable ASCII only: the name goes into a Content-Disposition header as it is.
  return std::all_of(name.begin(), name.end(), [](char c) {
    // Bytes 0x80 and up fail one of the two range tests whether char is signed or not; space and
    // control characters fail the first.
    return c > ' ' && c < 0x7f && c != '/' && c != '\\' && c != '"';
  });
}

std::string type_of(const fs::path& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".deb", "application/vnd.debian.binary-package"},
      {".exe", "application/vnd.microsoft.portable-executable"},
      {".apk", "application/vnd.android.package-archive"},
      {".json", "application/json"},
  };
  // Lower-cased first, so "Setup.EXE" still gets the executable type.
  std::string ext = ascii_lower(file.extension().string());
  for (auto [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

Response not_found() {
  Response r;
  r.status = 404;
  r.body = nlohmann::json{{"message", "Not found."}}.dump();
  return r;
}

}  // namespace

Downloads::Downloads(fs::path dir) : dir_(std::move(dir)) {}

std::string Downloads::sha256_of(const fs::path& file) const {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  auto time = fs::last_write_time(file, ec);
  // "" means the file could not be read; index_json leaves such a file out.
  if (ec) return "";
  // The file name is enough as a key because every file comes from the one folder dir_.
  std::string key = file.filename().string();
  {
    std::lock_guard lock(m_);
    auto it = sums_.find(key);
    if (it != sums_.end() && it->second.size == size && it->second.time == time)
      return it->second.hex;
  }
  auto bytes = read_file(file);
  if (!bytes) return "";
  std::string hex = sha256_hex(*bytes);
  std::lock_guard lock(m_);
  // Stores the size and time read before hashing, so a file changed mid-read is hashed again next
  // time.
  sums_[key] = {size, time, hex};
  return hex;
}

std::string Downloads::index_json() const {
  struct Entry {
    std::string name;
    uintmax_t size;
    std::string sha256;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // The walk stops at the first error, returning whatever was gathered so far.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Only files in the folder itself; a symbolic link could lead anywhere.
    if (!plain_name(name) || name == "index.json" || it->is_symlink(ec) || !it->is_regular_file(ec))
      continue;
    std::string sum = sha256_of(it->path());
    if (sum.empty()) continue;
    entries.push_back({name, fs::file_size(it->path(), ec), sum});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  nlohmann::json files = nlohmann::json::array();
  for (auto& e : entries)
    files.push_back({{"name", e.name}, {"size", e.size}, {"sha256", e.sha256}});
  return nlohmann::json{{"files", files}}.dump();
}

Response Downloads::serve(std::string_view path) const {
  if (path.substr(0, kPrefix.size()) != kPrefix) return not_found();
  auto name = percent_decode(path.substr(kPrefix.size()));
  // A decoded "%2F" becomes '/', which plain_name rejects, so encoding cannot smuggle in a second
  // segment.
  if (!name || !plain_name(*name)) return not_found();
  Response res;
  // Always read afresh: a new build may replace a file while the service runs.
  res.headers.emplace_back("Cache-Control", "no-cache");
  // Answered from the folder's current contents, even if a real file of that name exists.
  if (*name == "index.json") {
    res.body = index_json();
    return res;
  }
  fs::path file = dir_ / *name;
  std::error_code ec;
  // Checked again here, because index_json's filter does not guard a name typed directly into the
  // path.
  if (fs::is_symlink(file, ec) || !fs::is_regular_file(file, ec)) return not_found();
  auto body = read_file(file);
  if (!body) return not_found();
  res.content_type = type_of(file);
  res.body = std::move(*body);
  res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + *name + "\"");
  return res;
}

}  // namespace quorvia::server

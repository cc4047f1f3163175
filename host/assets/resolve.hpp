// Answering a web view request from the stored table. Pure functions: no GTK, no disk.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "host/assets/asset_table.hpp"

namespace quorvia::assets {

// The pages' own origin, sent back as Access-Control-Allow-Origin.
inline constexpr std::string_view kPageOrigin = "quorvia://localhost";

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  // Shared, so a cached file goes to the web view without a copy. Never null.
  std::shared_ptr<const std::string> body;
};

// The decompressed bytes of a stored file; throws std::runtime_error when it is corrupt.
using BodySource = std::function<std::shared_ptr<const std::string>(const AssetEntry&)>;

// Request URL ("quorvia://localhost/app?x#y" or a bare "/app?x") → requested name ("app"):
// query and fragment dropped, one trailing "/" removed, percent-decoded (invalid UTF-8 becomes
// U+FFFD), leading "/" removed; an empty path names "index.html".
std::string requested_name(std::string_view url);

// The stored entry that answers a requested name: name, name + ".html", name + "/index.html",
// then "/index.html". Null only when the table has no "/index.html".
const AssetEntry* resolve(const AssetTable& table, std::string_view name);

// Content type from the bytes' signature (never for ".svg"), else from the name's extension.
std::string content_type_for(std::string_view name, std::string_view bytes);

// The headers the web build lists in /headers.json (its security policy), sent with every
// answer as the service sends them with the web site's.
std::vector<std::pair<std::string, std::string>> build_headers(const AssetTable& table,
                                                               const BodySource& source = {});

// The whole answer for one request. The body comes from `source` (a cache), else is
// decompressed afresh.
AssetResponse answer(const AssetTable& table, std::string_view url, const BodySource& source = {});

// Percent-decoding that never fails: a malformed escape stays as it is, and bytes that are not
// valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);
using quorvia::utf8_lossy;

}  // namespace quorvia::assets

// The stored pages: every file of the front end's static export, Brotli-compressed,
// keyed by its absolute URL path. Generated at build time by quorvia-pack.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorvia::assets {

struct AssetEntry {
  std::string_view path;      // "/index.html", exact and case-sensitive
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // compressed size
  std::size_t plain_size;     // size after decompression
};

// Exact-key lookup over entries sorted by path (byte order). Binary search beat a perfect hash
// on our table (see bench/host), and needs no generator of its own.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const AssetEntry> sorted) : entries_(sorted) {}

  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The stored bytes of an entry, decompressed. Throws std::runtime_error on a corrupt stream.
std::string decompress(const AssetEntry& entry);

// Brotli at the given quality (the packer uses 11).
std::string compress(std::string_view bytes, int quality = 11);

// The table linked into this program (the product's pages, or a test fixture's).
const AssetTable& embedded_table();

}  // namespace quorvia::assets

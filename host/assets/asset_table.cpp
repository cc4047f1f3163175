/*
 * Binary-search lookup in the sorted entry span, plus one-shot Brotli decoding of an entry and
 * encoding of raw bytes.
 */
#include "host/assets/asset_table.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace quorvia::assets {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // lower_bound needs entries sorted by path in the byte order that string_view comparison uses.
  // It yields the first entry not less than path, which is a hit only if it is equal.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

std::string decompress(const AssetEntry& entry) {
  // The buffer is sized to plain_size. On return, decoded holds the number of bytes actually
  // written.
  std::string out(entry.plain_size, '\0');
  size_t decoded = out.size();
  // An empty output buffer needs a valid pointer all the same.
  auto* dst = reinterpret_cast<uint8_t*>(out.empty() ? nullptr : out.data());
  uint8_t dummy = 0;
  if (BrotliDecoderDecompress(entry.size, entry.data, &decoded, dst ? dst : &dummy) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.plain_size) {
    throw std::runtime_error("stored file " + std::string(entry.path) + " is corrupt");
  }
  return out;
}

std::string compress(std::string_view bytes, int quality) {
  // This is the encoder's worst-case size plus slack; the buffer is cut to the real size once
  // encoding is done.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace quorvia::assets

// Decompressed stored files kept in memory, so each is decompressed once rather than on every
// request: Brotli decoding of the largest script was most of an answer's time. Bounded by a byte
// budget; past it the least recently used files go first. Thread-safe, so the whole table can be
// warmed on a worker while the window starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_table.hpp"
#include "host/assets/resolve.hpp"

namespace quorvia::assets {

class AnswerCache {
 public:
  // Our whole export decompresses to about 2 MB; the budget leaves room to grow.
  static constexpr std::size_t kDefaultBudget = 32u << 20;

  explicit AnswerCache(const AssetTable& table, std::size_t budget_bytes = kDefaultBudget);
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  // The same answer as assets::answer(table, url), byte for byte.
  AssetResponse answer(std::string_view url);

  // Decompresses every stored file that fits in the budget, in table order. A corrupt file is
  // left out (its requests answer 500 as before).
  void warm();

  std::size_t cached_bytes() const;
  // How many times a stored stream was decoded (for tests and the benchmark).
  std::size_t decompressions() const;

 private:
  std::shared_ptr<const std::string> body(const AssetEntry& entry);
  void keep(std::size_t index, const std::shared_ptr<const std::string>& bytes);

  struct Slot {
    std::shared_ptr<const std::string> bytes;
    std::uint64_t last_use = 0;
  };
  const AssetTable& table_;
  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;  // one per table entry
  std::size_t cached_bytes_ = 0;
  std::size_t decompressions_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace quorvia::assets

/*
 * Serves as assets::answer's body source, with one slot per table entry guarded by a single mutex.
 * A hit refreshes the slot's use counter. A miss decompresses the entry outside the lock, then
 * keep() stores the bytes and first evicts the least recently used slots until the total fits the
 * budget. warm() runs body() over the table up front.
 */
#include "host/assets/answer_cache.hpp"

namespace quorvia::assets {

AnswerCache::AnswerCache(const AssetTable& table, std::size_t budget_bytes)
    : table_(table), budget_(budget_bytes), slots_(table.entries().size()) {}

AssetResponse AnswerCache::answer(std::string_view url) {
  return assets::answer(table_, url, [this](const AssetEntry& e) { return body(e); });
}

std::shared_ptr<const std::string> AnswerCache::body(const AssetEntry& entry) {
  // The entry's position in the table gives its slot. This requires entry to point into
  // table_.entries(), which holds because resolve and build_headers return pointers obtained from
  // table_.find.
  const auto index = static_cast<std::size_t>(&entry - table_.entries().data());
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[index];
    if (slot.bytes) {
      slot.last_use = ++clock_;
      return slot.bytes;
    }
    // Two threads that miss the same entry at once both decode it and both count here.
    ++decompressions_;
  }
  // Decoded outside the lock: a large file never holds up answers from the cache.
  auto bytes = std::make_shared<const std::string>(decompress(entry));
  keep(index, bytes);
  return bytes;
}

void AnswerCache::keep(std::size_t index, const std::shared_ptr<const std::string>& bytes) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[index];
  // A racing thread may have filled the slot while this one decoded; the caller still returns its
  // own copy.
  if (slot.bytes || bytes->size() > budget_) return;  // raced in already, or never fits
  // The loop always ends, because bytes->size() <= budget_. While the sum is over budget,
  // cached_bytes_ is non-zero, so some slot holds bytes and oldest is never null.
  while (cached_bytes_ + bytes->size() > budget_) {
    Slot* oldest = nullptr;
    for (Slot& s : slots_)
      if (s.bytes && (!oldest || s.last_use < oldest->last_use)) oldest = &s;
    cached_bytes_ -= oldest->bytes->size();
    oldest->bytes.reset();
  }
  slot.bytes = bytes;
  slot.last_use = ++clock_;
  cached_bytes_ += bytes->size();
}

void AnswerCache::warm() {
  for (const AssetEntry& entry : table_.entries()) {
    {
      std::lock_guard lock(mutex_);
      // Entries that would overflow the budget are skipped rather than made to evict others, and a
      // later, smaller entry may still fit.
      if (cached_bytes_ + entry.plain_size > budget_) continue;
    }
    try {
      body(entry);
    } catch (const std::exception&) {
      // corrupt: its requests answer 500, as without the cache
    }
  }
}

std::size_t AnswerCache::cached_bytes() const {
  std::lock_guard lock(mutex_);
  return cached_bytes_;
}

std::size_t AnswerCache::decompressions() const {
  std::lock_guard lock(mutex_);
  return decompressions_;
}

}  // namespace quorvia::assets

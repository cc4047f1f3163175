// Times the host's answer for the largest stored file from its cache of decompressed files
// (lookup + content type, body shared) against the uncached answer (lookup + Brotli + content
// type) and plain Brotli decompression of the same bytes in the same run, and exact-key lookup by
// binary search against a perfect hash and std::unordered_map over the same keys.
//
//   quorvia-bench-assets <directory>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/assets/answer_cache.hpp"
#include "host/assets/asset_table.hpp"
#include "host/assets/resolve.hpp"

namespace fs = std::filesystem;
using namespace quorvia::assets;
using Clock = std::chrono::steady_clock;

namespace {

template <typename F>
double median_ns(int runs, F&& f) {
  std::vector<double> t(runs);
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    f();
    t[i] = std::chrono::duration<double, std::nano>(Clock::now() - a).count();
  }
  std::nth_element(t.begin(), t.begin() + runs / 2, t.end());
  return t[runs / 2];
}

uint64_t fnv1a(std::string_view s, uint64_t seed) {
  uint64_t h = 1469598103934665603ULL ^ seed;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  // Final mix: FNV's low bits alone are too regular for a displacement search.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// Hash and displace: one 64-bit hash, buckets of about 4 keys, a displacement per bucket.
struct PerfectHash {
  std::vector<uint32_t> displacement;
  std::vector<int> slot;  // index into keys, -1 when empty
  const std::vector<std::string_view>* keys;

  explicit PerfectHash(const std::vector<std::string_view>& k) : keys(&k) {
    size_t n = k.size(), buckets = std::max<size_t>(1, n / 4);
    displacement.assign(buckets, 0);
    slot.assign(n, -1);
    std::vector<std::vector<int>> members(buckets);
    for (size_t i = 0; i < n; ++i) members[fnv1a(k[i], 0) % buckets].push_back(static_cast<int>(i));
    std::vector<size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
    for (size_t b : order) {
      for (uint32_t d = 1;; ++d) {
        if (d == (1u << 24)) throw std::runtime_error("no perfect hash found");
        std::vector<size_t> taken;
        bool ok = true;
        for (int i : members[b]) {
          size_t s = fnv1a(k[i], d) % n;
          if (slot[s] != -1 || std::find(taken.begin(), taken.end(), s) != taken.end()) {
            ok = false;
            break;
          }
          taken.push_back(s);
        }
        if (!ok) continue;
        for (size_t j = 0; j < taken.size(); ++j) slot[taken[j]] = members[b][j];
        displacement[b] = d;
        break;
      }
    }
  }
  int find(std::string_view key) const {
    uint32_t d = displacement[fnv1a(key, 0) % displacement.size()];
    int i = slot[fnv1a(key, d) % slot.size()];
    return (i >= 0 && (*keys)[i] == key) ? i : -1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  struct File {
    std::string key, packed;
    size_t plain;
  };
  std::vector<File> files;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string plain = s.str();
    files.push_back(
        {"/" + fs::relative(f.path(), root).generic_string(), compress(plain, 11), plain.size()});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  std::vector<AssetEntry> entries;
  for (const auto& f : files)
    entries.push_back(
        {f.key, reinterpret_cast<const unsigned char*>(f.packed.data()), f.packed.size(), f.plain});
  AssetTable table(entries);

  const AssetEntry* largest = &*std::max_element(
      entries.begin(), entries.end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.plain_size < b.plain_size; });
  std::string url = "quorvia://localhost" + std::string(largest->path);
  size_t sink = 0;
  AnswerCache cache(table);
  auto warm_start = Clock::now();
  cache.warm();
  double warm_ms = std::chrono::duration<double, std::milli>(Clock::now() - warm_start).count();
  double cached_ns = median_ns(1000, [&] { sink += cache.answer(url).body->size(); });
  double answer_ns = median_ns(1000, [&] { sink += answer(table, url).body->size(); });
  double brotli_ns = median_ns(1000, [&] { sink += decompress(*largest).size(); });

  std::vector<std::string_view> keys;
  for (const auto& e : entries) keys.push_back(e.path);
  PerfectHash ph(keys);
  std::unordered_map<std::string_view, size_t> map;
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], i);
  constexpr int kRounds = 2000;
  auto per_lookup = [&](auto&& find) {
    return median_ns(51,
                     [&] {
                       for (int r = 0; r < kRounds / 100; ++r)
                         for (auto k : keys) sink += find(k);
                     }) /
           (kRounds / 100 * static_cast<double>(keys.size()));
  };
  double binary_ns = per_lookup([&](std::string_view k) { return table.find(k) != nullptr; });
  double perfect_ns = per_lookup([&](std::string_view k) { return ph.find(k) >= 0; });
  double unordered_ns = per_lookup([&](std::string_view k) { return map.count(k); });

  size_t plain_total = 0, packed_total = 0;
  for (const auto& f : files) plain_total += f.plain, packed_total += f.packed.size();
  std::printf("table: %zu files, %zu bytes → %zu bytes Brotli-11 (%.1f%%)\n", files.size(),
              plain_total, packed_total, 100.0 * packed_total / std::max<size_t>(plain_total, 1));
  // Goal: the largest file answered within half a millisecond, so a page's scripts never hold
  // up the window's main thread for long.
  std::printf(
      "asset answer, largest file %s (%zu bytes), from the cache: median %.2f µs over 1000 "
      "(goal ≤ 500 µs)\n",
      std::string(largest->path).c_str(), largest->plain_size, cached_ns / 1000);
  std::printf(
      "  baseline: uncached answer %.1f µs (ratio %.4f), Brotli decompression alone %.1f µs "
      "(ratio %.4f)\n",
      answer_ns / 1000, cached_ns / answer_ns, brotli_ns / 1000, cached_ns / brotli_ns);
  std::printf("  warming the whole table once: %.1f ms, %zu bytes kept\n", warm_ms,
              cache.cached_bytes());
  std::printf(
      "exact-key lookup over %zu keys: binary search %.1f ns, perfect hash %.1f ns "
      "(ratio %.2f), std::unordered_map %.1f ns (ratio %.2f)\n",
      keys.size(), binary_ns, perfect_ns, binary_ns / perfect_ns, unordered_ns,
      binary_ns / unordered_ns);
  return sink == 42 ? 1 : 0;
}

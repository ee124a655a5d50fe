/*
 * Finds a minimal perfect-hash layout, with exactly one entry per key, by trying fixed seeds in
 * turn. For each seed, tryLayout hashes every key with perfectHashCode and groups the keys into
 * buckets by the hash's g part. It then gives each non-empty bucket a displacement pair whose
 * displacedSlot results put its keys on entries no other key holds. The layout records the seed,
 * one pair per bucket and the key held by each entry. Because these helpers are shared with the
 * runtime header, the generated table finds each key with the same arithmetic.
 */
#include "tools/perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace palmora {
namespace {

// Average bucket size: bucketCount is n / 5 rounded up, so 12 keys give (12 + 4) / 5 = 3 buckets,
// and the mean bucket size sets how many keys must fit with one pair.
constexpr std::size_t kKeysPerBucket = 5;
// A seed can fail when some bucket finds no pair; after 64 failed seeds the caller gets a NoLayout
// error.
constexpr int kSeedAttempts = 64;

// One attempt with a given seed: buckets are placed largest first, each with the first
// pair that puts all its keys on free, distinct entries.
bool tryLayout(std::span<const std::string> keys, std::uint64_t seed, PerfectHashLayout& layout) {
  const std::size_t n = keys.size();
  const std::size_t bucketCount = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<PerfectHashCode> hashes;
  hashes.reserve(n);
  for (const auto& key : keys)
    hashes.push_back(perfectHashCode(key, seed));

  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t i = 0; i < n; ++i)
    buckets[hashes[i].g % bucketCount].push_back(i);
  std::vector<std::size_t> order(bucketCount);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets go first, while most entries are still free and a fitting pair is easiest to
  // find. The stable sort keeps equal-sized buckets in index order, so one seed always yields the
  // same pairs.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  // Marks an entry that no key holds yet; no key index can equal size_t's largest value.
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.seed = seed;
  layout.pairs.assign(bucketCount, {});
  layout.keyAtEntry.assign(n, kFree);
  // Each candidate pair gets a new tryNumber, so a slot marked with the current number was hit by
  // an earlier member of the same bucket. That rejects two members colliding with each other
  // without clearing the vector for every pair.
  std::vector<std::uint64_t> takenInTry(n, 0); // entry -> try number that claimed it
  std::uint64_t tryNumber = 0;
  std::vector<std::size_t> slots;

  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty())
      continue;
    bool placed = false;
    // Both displacements range over 0..n-1, so a bucket can test up to n² pairs before the seed is
    // given up.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++tryNumber;
        slots.clear();
        bool fits = true;
        for (std::size_t key : members) {
          const std::size_t slot = displacedSlot(hashes[key], {d1, d2}, n);
          if (layout.keyAtEntry[slot] != kFree || takenInTry[slot] == tryNumber) {
            fits = false;
            break;
          }
          takenInTry[slot] = tryNumber;
          slots.push_back(slot);
        }
        if (!fits)
          continue;
        // Entries are claimed only once every member fits, so a rejected pair leaves keyAtEntry
        // unchanged.
        for (std::size_t i = 0; i < members.size(); ++i)
          layout.keyAtEntry[slots[i]] = members[i];
        layout.pairs[bucket] = {d1, d2};
        placed = true;
      }
    }
    // The partly filled layout is left behind, and the next seed's assign calls reset pairs and
    // keyAtEntry.
    if (!placed)
      return false;
  }
  return true;
}

} // namespace

Result<PerfectHashLayout> layOutPerfectHash(std::span<const std::string> keys) {
  // The views point into the caller's strings, which outlive this loop. Duplicates are checked
  // before the empty case and before any seed is tried.
  std::unordered_set<std::string_view> seen;
  for (const auto& key : keys) {
    if (!seen.insert(key).second)
      return makeError("key listed twice: " + key, "DuplicateKey");
  }
  // No keys gives seed 0 with no pairs and no entries.
  if (keys.empty())
    return PerfectHashLayout{};

  PerfectHashLayout layout;
  for (int attempt = 0; attempt < kSeedAttempts; ++attempt) {
    // Fixed seeds keep the generated table the same from build to build.
    const std::uint64_t seed = 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(attempt);
    if (tryLayout(keys, seed, layout))
      return layout;
  }
  return makeError("no perfect-hash layout found for " + std::to_string(keys.size()) + " keys", "NoLayout");
}

} // namespace palmora

#include "definition/embedded_asset_table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace palmora {
namespace {

// Slots worked out by hand from SipHash-1-3 (128-bit, keys 0 and the seed) over each key's
// length as u64 little-endian then its bytes: the pair is picked by the upper half of h1, the
// entry by the lower halves of h1 and h2. The last pair makes the sum and the product wrap.
struct SlotCase {
  std::string_view key;
  std::uint64_t seed;
  std::size_t pairIndex;
  std::size_t slot;
};

TEST(PerfectHashMap, KeysLandWhereTheLookupRuleSays) {
  const std::vector<DisplacementPair> pairs{{3, 7}, {11, 2}, {0, 5}, {123456789u, 4000000000u}};
  constexpr std::size_t kEntries = 13;
  const SlotCase cases[] = {
      {"/index.html", 0, 3, 1},
      {"/index.html", 0x9e3779b97f4a7c15ULL, 0, 6},
      {"/app.js", 42, 1, 3},
      {"", 7, 3, 5},
      {"/assets/file-17.js", 0xdeadbeefcafef00dULL, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(perfectHashSlot(c.key, c.seed, pairs, kEntries), c.slot) << c.key << " seed " << c.seed;
    // With a single pair every key takes it: the slot is then (f2 + d2 + f1 * d1) mod 2^32 mod n.
    const std::vector<DisplacementPair> only{pairs[c.pairIndex]};
    EXPECT_EQ(perfectHashSlot(c.key, c.seed, only, kEntries), c.slot) << c.key << " seed " << c.seed;
  }
}

TEST(PerfectHashMap, FindsAKeyOnlyOnItsOwnEntry) {
  // "/index.html" under seed 0 lands on entry 1 of 13 through the last pair.
  const std::vector<DisplacementPair> pairs{{3, 7}, {11, 2}, {0, 5}, {123456789u, 4000000000u}};
  std::vector<PerfectHashEntry<int>> entries(13, {"/other", 0});
  entries[1] = {"/index.html", 42};
  const PerfectHashMap<int> map{0, pairs, entries};
  ASSERT_NE(map.find("/index.html"), nullptr);
  EXPECT_EQ(*map.find("/index.html"), 42);

  entries[1] = {"/other", 0};
  entries[0] = {"/index.html", 42};
  EXPECT_EQ(map.find("/index.html"), nullptr); // present, but not where it hashes to
  EXPECT_EQ((PerfectHashMap<int>{0, pairs, {}}.find("/index.html")), nullptr);
}

} // namespace
} // namespace palmora

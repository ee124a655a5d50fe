#include "tools/perfect_hash_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/embedded_asset_table.h"

namespace palmora {
namespace {

// A map over the keys in the layout's entry order; each entry's value is its key's index.
// It owns the keys its entries point at, so it is neither copied nor moved.
struct BuiltMap {
  explicit BuiltMap(std::vector<std::string> keyList)
      : keys(std::move(keyList)), layout(layOutPerfectHash(keys).unwrap()) {
    for (std::size_t key : layout.keyAtEntry)
      entries.push_back({keys[key], key});
  }
  BuiltMap(const BuiltMap&) = delete;
  BuiltMap& operator=(const BuiltMap&) = delete;

  PerfectHashMap<std::size_t> map() const { return {layout.seed, layout.pairs, entries}; }

  std::vector<std::string> keys;
  PerfectHashLayout layout;
  std::vector<PerfectHashEntry<std::size_t>> entries;
};

BuiltMap build(std::vector<std::string> keys) {
  return BuiltMap(std::move(keys));
}

std::vector<std::string> generatedKeys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i)
    keys.push_back("/assets/file-" + std::to_string(i) + ".js");
  return keys;
}

TEST(PerfectHashLayout, EveryKeyOfALargeSetFindsItsOwnEntry) {
  const auto keys = generatedKeys(1000);
  const BuiltMap built = build(keys);
  ASSERT_EQ(built.entries.size(), keys.size());
  const auto map = built.map();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t* found = map.find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, i) << keys[i];
  }
}

TEST(PerfectHashLayout, AbsentKeysFindNothing) {
  const BuiltMap built = build(generatedKeys(1000));
  const auto map = built.map();
  for (const char* absent : {
           "",
           "/",
           "/assets/file-1000.js",
           "/assets/file-1.j",
           "/ASSETS/FILE-1.JS",
       }) {
    EXPECT_EQ(map.find(absent), nullptr) << absent;
  }
  EXPECT_EQ(map.find(std::string_view("/assets/file-1.js\0", 18)), nullptr);
}

TEST(PerfectHashLayout, OneKeyTakesTheZeroPair) {
  const BuiltMap built = build({"/index.html"});
  ASSERT_EQ(built.layout.pairs.size(), 1u);
  EXPECT_EQ(built.layout.pairs[0].d1, 0u);
  EXPECT_EQ(built.layout.pairs[0].d2, 0u);
  EXPECT_NE(built.map().find("/index.html"), nullptr);
  EXPECT_EQ(built.map().find("/index.htm"), nullptr);
}

TEST(PerfectHashLayout, EmptyMapFindsNothing) {
  const BuiltMap built = build({});
  EXPECT_TRUE(built.entries.empty());
  EXPECT_EQ(built.map().find("/index.html"), nullptr);
}

TEST(PerfectHashLayout, RepeatedKeyIsRefused) {
  const std::vector<std::string> keys{"/a", "/b", "/a"};
  const auto layout = layOutPerfectHash(keys);
  ASSERT_FALSE(layout.ok());
  EXPECT_EQ(layout.error().message, "key listed twice: /a");
}

TEST(CompiledAssetTable, HoldsTheOfflinePageUnderItsKey) {
  const auto& table = compiledAssetTable();
  ASSERT_EQ(table.assets.entries.size(), 1u);
  EXPECT_EQ(table.assets.entries[0].key, "/index.html");
  ASSERT_EQ(table.assets.pairs.size(), 1u);
  EXPECT_EQ(table.assets.pairs[0].d1, 0u);
  EXPECT_EQ(table.assets.pairs[0].d2, 0u);
  EXPECT_NE(table.assets.find("/index.html"), nullptr);
  EXPECT_TRUE(table.globalHashes.empty());
  EXPECT_TRUE(table.pageHashes.entries.empty());
}

} // namespace
} // namespace palmora

#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/shell/asset_table_builder.h"

namespace palmora {
namespace {

using testing::AssetTableBuilder;
using testing::brotliCompress;

std::vector<std::uint8_t> offlinePage() {
  std::ifstream in(PALMORA_SOURCE_DIR "/dist/index.html", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(EmbeddedAssets, CompiledTableHoldsTheOfflinePageByteForByte) {
  const auto& table = compiledAssetTable();
  const auto page = getAsset(table, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, offlinePage());
  EXPECT_EQ(page->size(), 325u);

  const auto entries = listAssets(table);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "/index.html");
  EXPECT_LT(entries[0].value.size(), page->size()); // stored compressed
  EXPECT_TRUE(cspHashesFor(table, "/index.html").empty());
}

TEST(EmbeddedAssets, KeysMustBeNormalisedAndMatchExactly) {
  const auto& table = compiledAssetTable();
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "", "/"}) {
    EXPECT_FALSE(getAsset(table, key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, StreamsThatDoNotDecodeCompletelyAreNoAsset) {
  const auto good = brotliCompress("<!doctype html><p>hello</p>");
  std::vector<std::uint8_t> cutShort(good.begin(), good.end() - 2);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"garbage", bytesOf("this is not brotli at all")},
      {"cut short", cutShort},
      {"bytes after the stream", trailing},
      {"empty", {}},
  };
  for (const auto& [name, stored] : cases) {
    AssetTableBuilder builder;
    const auto table = builder.stored("/index.html", stored).build();
    EXPECT_FALSE(getAsset(table, "/index.html").has_value()) << name;
  }
  AssetTableBuilder builder;
  EXPECT_EQ(getAsset(builder.stored("/index.html", good).build(), "/index.html"),
            bytesOf("<!doctype html><p>hello</p>"));
}

TEST(EmbeddedAssets, DecodesAssetsLargerThanOneChunk) {
  std::string large;
  for (int i = 0; large.size() < 200'000; ++i)
    large += "line " + std::to_string(i * 7919 % 100003) + "\n";
  AssetTableBuilder builder;
  const auto table = builder.page("/big.txt", large).build();
  EXPECT_EQ(getAsset(table, "/big.txt"), bytesOf(large));
}

TEST(EmbeddedAssets, HashesAreTheGlobalOnesThenThePagesOwn) {
  AssetTableBuilder builder;
  const auto table = builder.page("/index.html", "<p>")
                         .globalHash(CspHashKind::Script, "'sha256-global'")
                         .pageHashes("/index.html", {{CspHashKind::Style, "'sha256-style'"},
                                                     {CspHashKind::Script, "'sha256-script'"}})
                         .build();
  const auto hashes = cspHashesFor(table, "/index.html");
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_EQ(hashes[0].source, "'sha256-global'");
  EXPECT_EQ(hashes[1].source, "'sha256-style'");
  EXPECT_EQ(hashes[1].kind, CspHashKind::Style);
  EXPECT_EQ(hashes[2].source, "'sha256-script'");

  const auto other = cspHashesFor(table, "/other.html");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].source, "'sha256-global'");
}

} // namespace
} // namespace palmora

/*
 * Checks the embedded asset table: the offline page file on disk, the compiled table that must
 * hold it compressed, exact-key lookup, the rejection of stored Brotli streams that do not decode
 * cleanly to their end, decoding past one output chunk, and the order of CSP hashes per page.
 * Tables other than the compiled one are made with AssetTableBuilder. Its stored() puts bytes into
 * the table as given, while page() takes the text that getAsset should give back.
 */
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/shell/asset_table_builder.h"
#include "tests/test_files.h"

namespace palmora {
namespace {

using testing::AssetTableBuilder;
using testing::brotliCompress;

// The compiled table and the protocol tests both compare against this file's bytes, so the file is
// the single reference.
std::vector<std::uint8_t> offlinePage() {
  return testing::readFileBytes(PALMORA_SOURCE_DIR "/dist/index.html");
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// The page as it must reach the browser: UTF-8 without a byte-order mark, six lines, each
// ended by CR LF, the last one included. Guards the file against edits and line-end changes.
TEST(EmbeddedAssets, OfflinePageFileHoldsExactlyItsSixLines) {
  // The non-ASCII line is written as universal character names, which keeps the source file ASCII
  // while the literal still holds the page's bytes.
  const std::string_view expected =
      "<!doctype html>\r\n"
      "<html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>Palmora</title></head>\r\n"
      "<body style=\"font-family:Segoe UI,sans-serif;text-align:center;padding:40px\">\r\n"
      "<p>Palmora</p>\r\n"
      "<p>\u0644\u0648 \u0638\u0647\u0631\u062a \u0627\u0644\u0635\u0641\u062d\u0629 \u062f\u064a\u060c "
      "\u0645\u0639\u0646\u0627\u0647\u0627 \u0625\u0646 \u0627\u0644\u062a\u0637\u0628\u064a\u0642 "
      "\u0645\u0641\u062a\u0648\u062d \u0645\u0646 \u063a\u064a\u0631 "
      "\u0625\u0646\u062a\u0631\u0646\u062a.</p>\r\n"
      "</body></html>\r\n";
  EXPECT_EQ(offlinePage(), bytesOf(expected));
}

TEST(EmbeddedAssets, CompiledTableHoldsTheOfflinePageByteForByte) {
  const auto& table = compiledAssetTable();
  const auto page = getAsset(table, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, offlinePage());
  // 325 is the byte length of the six lines above, so a change to the file or its line ends fails
  // here too.
  EXPECT_EQ(page->size(), 325u);

  const auto entries = listAssets(table);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "/index.html");
  // listAssets returns the stored bytes, while getAsset returns decoded ones. A smaller stored
  // size therefore shows that the entry is compressed.
  EXPECT_LT(entries[0].value.size(), page->size()); // stored compressed
  EXPECT_TRUE(cspHashesFor(table, "/index.html").empty());
}

TEST(EmbeddedAssets, KeysMustBeNormalisedAndMatchExactly) {
  const auto& table = compiledAssetTable();
  // The keys are not normalized: a missing leading slash, a change of case, a trailing slash, the
  // empty key and the bare root all miss.
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "", "/"}) {
    EXPECT_FALSE(getAsset(table, key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, StreamsThatDoNotDecodeCompletelyAreNoAsset) {
  const auto good = brotliCompress("<!doctype html><p>hello</p>");
  // cutShort drops the stream's last two bytes, and trailing adds one zero byte after a complete
  // stream. A decoder must reject both, not just garbage.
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
  // The same builder path with the intact stream does decode, so the failures above come from the
  // bytes and not from the table.
  AssetTableBuilder builder;
  EXPECT_EQ(getAsset(builder.stored("/index.html", good).build(), "/index.html"),
            bytesOf("<!doctype html><p>hello</p>"));
}

TEST(EmbeddedAssets, DecodesAssetsLargerThanOneChunk) {
  std::string large;
  // The numbers vary from line to line, so the text is not one repeated line. The loop stops once
  // the text passes 200,000 bytes.
  for (int i = 0; large.size() < 200'000; ++i)
    large += "line " + std::to_string(i * 7919 % 100003) + "\n";
  AssetTableBuilder builder;
  const auto table = builder.page("/big.txt", large).build();
  EXPECT_EQ(getAsset(table, "/big.txt"), bytesOf(large));
}

// Global hashes come first, then the page's own hashes in the order they were given, whatever
// their kind.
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

  // A page with no hashes of its own still gets the global ones.
  const auto other = cspHashesFor(table, "/other.html");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].source, "'sha256-global'");
}

} // namespace
} // namespace palmora

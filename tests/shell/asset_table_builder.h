/*
 * Lets a test add assets, global hashes and per-page hash lists through chained calls; build()
 * then lays the assets and the page hash lists out as two perfect-hash maps and returns them with
 * the global list in one EmbeddedAssetTable. Stored items live in deques and copied source texts
 * in a deque of strings, so adding more never moves what was stored before. build() refills the
 * seed, pair and entry members on every call from everything stored so far, so it may be called
 * again after more items are added.
 */
#pragma once
// Builds asset tables at test time: the same layout the build-time generator makes, over
// pages compressed (or deliberately damaged) here.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "definition/embedded_asset_table.h"
#include "tools/perfect_hash_builder.h"

namespace palmora::testing {

inline std::vector<std::uint8_t> brotliCompress(std::string_view text) {
  // BrotliEncoderMaxCompressedSize bounds the output for this input; BrotliEncoderCompress then
  // sets size to the bytes it wrote, and the vector is cut down to that.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Owns every byte the table's spans point at; keep it alive while the table is used.
class AssetTableBuilder {
public:
  // Stores `text` compressed under `key`.
  AssetTableBuilder& page(std::string key, std::string_view text) {
    // Compresses with default quality and window, then goes through stored, so compressed and raw
    // assets share one list in call order.
    return stored(std::move(key), brotliCompress(text));
  }

  // Stores `bytes` as they are (for streams that do not decode).
  AssetTableBuilder& stored(std::string key, std::vector<std::uint8_t> bytes) {
    assets_.push_back({std::move(key), std::move(bytes)});
    return *this;
  }

  AssetTableBuilder& globalHash(CspHashKind kind, std::string source) {
    // keep copies the source into texts_, and the entry holds a view of that copy, so the caller's
    // string need not outlive the builder.
    globalHashes_.push_back({kind, keep(std::move(source))});
    return *this;
  }

  AssetTableBuilder& pageHashes(std::string key, std::vector<CspHashEntry> hashes) {
    // A hash's source is a view that may point at the caller's memory; it is copied into texts_
    // and rebound to the copy before the list is stored.
    for (auto& hash : hashes)
      hash.source = keep(std::string(hash.source));
    pageHashes_.push_back({std::move(key), std::move(hashes)});
    return *this;
  }

  EmbeddedAssetTable build() {
    EmbeddedAssetTable table;
    // Both maps are rebuilt from every item stored so far; the global hashes are copied as a plain
    // list, with no hashing.
    table.assets = layOut(assets_, assetPairs_, assetEntries_, assetSeed_,
                          [](const Asset& asset) { return AssetBytes(asset.bytes); });
    table.globalHashes = globalHashes_;
    table.pageHashes = layOut(pageHashes_, hashPairs_, hashEntries_, hashSeed_,
                              [](const PageHashes& page) { return CspHashList(page.hashes); });
    return table;
  }

private:
  struct Asset {
    std::string key;
    std::vector<std::uint8_t> bytes;
  };
  struct PageHashes {
    std::string key;
    std::vector<CspHashEntry> hashes;
  };

  // emplace_back on a deque returns a reference to the new string and leaves earlier elements
  // where they are, so views handed out before stay valid.
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

  // Serves both maps: hashes the item keys, writes the seed and displacement pairs into the
  // builder's own members, and orders the entries by keyAtEntry, where slot i holds the item whose
  // index keyAtEntry[i] names; with keyAtEntry {2, 0, 1} the third item comes first. unwrap ends
  // the process if no layout is found.
  template <class Item, class Value, class ValueOf>
  static PerfectHashMap<Value> layOut(const std::deque<Item>& items, std::vector<DisplacementPair>& pairs,
                                      std::vector<PerfectHashEntry<Value>>& entries, std::uint64_t& seed,
                                      ValueOf valueOf) {
    std::vector<std::string> keys;
    for (const auto& item : items)
      keys.push_back(item.key);
    PerfectHashLayout layout = layOutPerfectHash(keys).unwrap();
    seed = layout.seed;
    pairs = layout.pairs;
    // Cleared first, so that a repeated build does not append to the previous layout.
    entries.clear();
    for (std::size_t index : layout.keyAtEntry)
      entries.push_back({items[index].key, valueOf(items[index])});
    return {seed, pairs, entries};
  }

  // Deques, because the spans and views in a built table refer to bytes and texts inside these
  // elements, and push_back on a deque does not relocate them.
  std::deque<Asset> assets_;
  std::deque<PageHashes> pageHashes_;
  std::deque<std::string> texts_;
  std::vector<CspHashEntry> globalHashes_;
  std::vector<DisplacementPair> assetPairs_, hashPairs_;
  std::vector<PerfectHashEntry<AssetBytes>> assetEntries_;
  std::vector<PerfectHashEntry<CspHashList>> hashEntries_;
  std::uint64_t assetSeed_ = 0, hashSeed_ = 0;
};

} // namespace palmora::testing

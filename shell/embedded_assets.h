#pragma once
// The shell's operations on the embedded asset table. Assets are stored Brotli-compressed and
// decoded in full on every lookup; nothing is cached.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "definition/embedded_asset_table.h"

namespace palmora {

class ShellHandle;

// Runs once in the first ready turn. The embedded table needs no preparation.
void setupAssets(const EmbeddedAssetTable& table, ShellHandle& app);

// The decoded bytes stored under an already normalised key ("/index.html"), or nothing when
// the key is absent or its stream does not decode completely.
std::optional<std::vector<std::uint8_t>> getAsset(const EmbeddedAssetTable& table, std::string_view key);

// The entries (key, compressed bytes) in entry order.
std::span<const PerfectHashEntry<AssetBytes>> listAssets(const EmbeddedAssetTable& table);

// The global hashes followed by the hashes stored for the page key (none when it is absent).
std::vector<CspHashEntry> cspHashesFor(const EmbeddedAssetTable& table, std::string_view pageKey);

// One complete Brotli stream decoded, or nothing when it is damaged, cut short or followed by
// further bytes.
std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stream);

} // namespace palmora

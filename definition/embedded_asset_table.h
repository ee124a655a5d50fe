#pragma once
// The table of pages embedded in the executable, served at the local origin.
// Every part refers into read-only data that the build generates from dist/; the header
// itself is a few spans and seeds, cheap to copy.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/siphash.h"

namespace palmora {

struct DisplacementPair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

template <class Value> struct PerfectHashEntry {
  std::string_view key;
  Value value;
};

// What a key's hash gives a perfect-hash map: SipHash-1-3, 128-bit, keys 0 and the seed, over
// the key's length as u64 little-endian then its bytes. g (upper 32 bits of h1) picks the
// displacement pair; f1 and f2 (lower 32 bits of h1 and h2) are displaced by it.
struct PerfectHashCode {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

inline PerfectHashCode perfectHashCode(std::string_view key, std::uint64_t seed) {
  SipHasher13 hasher({0, seed}, SipHashWidth::Bits128);
  hasher.writeU64Le(key.size());
  hasher.write(key);
  const SipHash128 hash = hasher.finish128();
  return {static_cast<std::uint32_t>(hash.h1 >> 32), static_cast<std::uint32_t>(hash.h1),
          static_cast<std::uint32_t>(hash.h2)};
}

// The entry a code lands on under one displacement pair.
inline std::size_t displacedSlot(const PerfectHashCode& code, DisplacementPair pair, std::size_t entryCount) {
  const std::uint32_t slot = code.f2 + pair.d2 + code.f1 * pair.d1; // wraps modulo 2^32
  return slot % entryCount;
}

// Where a key lands in a perfect-hash map with these pairs and entries.
inline std::size_t perfectHashSlot(std::string_view key, std::uint64_t seed,
                                   std::span<const DisplacementPair> pairs, std::size_t entryCount) {
  const PerfectHashCode code = perfectHashCode(key, seed);
  return displacedSlot(code, pairs[code.g % pairs.size()], entryCount);
}

// A map built once, at build time, so that every key sits on its own entry.
template <class Value> struct PerfectHashMap {
  std::uint64_t seed = 0;
  std::span<const DisplacementPair> pairs;
  std::span<const PerfectHashEntry<Value>> entries;

  const Value* find(std::string_view key) const {
    if (entries.empty() || pairs.empty())
      return nullptr;
    const PerfectHashEntry<Value>& candidate = entries[perfectHashSlot(key, seed, pairs, entries.size())];
    return candidate.key == key ? &candidate.value : nullptr;
  }
};

using AssetBytes = std::span<const std::uint8_t>; // one complete Brotli stream

enum class CspHashKind { Script, Style };

struct CspHashEntry {
  CspHashKind kind = CspHashKind::Script;
  std::string_view source; // added to the policy as given, e.g. 'sha256-...'
};

using CspHashList = std::span<const CspHashEntry>;

struct EmbeddedAssetTable {
  PerfectHashMap<AssetBytes> assets;      // request key -> compressed bytes
  CspHashList globalHashes;               // applied to every HTML page
  PerfectHashMap<CspHashList> pageHashes; // page key -> its own hashes
};

// The table generated from dist/ when the client is built (library palmora_assets).
const EmbeddedAssetTable& compiledAssetTable();

} // namespace palmora

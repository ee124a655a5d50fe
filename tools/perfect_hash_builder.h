#pragma once
// Lays out keys for a PerfectHashMap at build time: finds a seed and displacement pairs
// under which every key lands on its own entry.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "definition/embedded_asset_table.h"
#include "support/result.h"

namespace palmora {

struct PerfectHashLayout {
  std::uint64_t seed = 0;
  std::vector<DisplacementPair> pairs;
  std::vector<std::size_t> keyAtEntry; // entry index -> index of the key placed there
};

// Fails on a repeated key (no layout can hold it twice).
Result<PerfectHashLayout> layOutPerfectHash(std::span<const std::string> keys);

} // namespace palmora

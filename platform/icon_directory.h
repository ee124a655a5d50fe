#pragma once
// The directory of an icon file (.ico): which images it holds, and which of them suits a size.

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace palmora {

struct IconDirectoryEntry {
  std::uint32_t width = 0; // pixels; the file's 0 stands for 256
  std::uint32_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t offset = 0; // where the image's bytes start in the file
  std::uint32_t size = 0;

  friend bool operator==(const IconDirectoryEntry&, const IconDirectoryEntry&) = default;
};

// The entries in file order; every entry's bytes lie inside the file.
Result<std::vector<IconDirectoryEntry>> readIconDirectory(std::span<const std::uint8_t> file);

// The bytes of one entry (checked to lie inside the file by readIconDirectory).
std::span<const std::uint8_t> iconImageBytes(std::span<const std::uint8_t> file,
                                             const IconDirectoryEntry& entry);

// The index of the image that gives the best picture at width × height: an image of exactly that
// size, else the smallest image at least that large on both sides (scaled down), else the
// largest (scaled up). Among images of one size the one with more bits per pixel wins, then the
// one listed first. `entries` must not be empty.
std::size_t pickIconEntry(std::span<const IconDirectoryEntry> entries, std::uint32_t width,
                          std::uint32_t height);

} // namespace palmora

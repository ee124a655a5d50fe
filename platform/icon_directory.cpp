/*
 * Reads the six-byte header and the sixteen-byte entries at the start of an .ico file, checking
 * that each image's byte range lies inside the file. It also chooses the entry that best serves a
 * requested size. iconImageBytes depends on those checks, so it may only receive entries that
 * readIconDirectory returned for the same file.
 */
#include "platform/icon_directory.h"

#include <string>

#include "support/little_endian.h"
#include <tuple>

namespace palmora {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

std::uint64_t area(const IconDirectoryEntry& entry) {
  // The two 32-bit sides are multiplied in 64 bits.
  return std::uint64_t{entry.width} * entry.height;
}

} // namespace

Result<std::vector<IconDirectoryEntry>> readIconDirectory(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderSize)
    return makeError("icon file is too short for its header");
  // The first word must be 0 and the type word must be 1; any other file is refused.
  if (readLittleEndian(file, 0, 2) != 0 || readLittleEndian(file, 2, 2) != 1)
    return makeError("not an icon file");
  const std::size_t count = readLittleEndian(file, 4, 2);
  if (count == 0)
    return makeError("icon file holds no images");
  // The count is at most 65535. For example, 3 entries need 6 + 48 = 54 bytes before any entry is
  // read.
  if (file.size() < kHeaderSize + count * kEntrySize)
    return makeError("icon file is too short for its " + std::to_string(count) + " directory entries");

  std::vector<IconDirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + i * kEntrySize;
    IconDirectoryEntry entry;
    // A stored 0 means 256, and 1 to 255 read as themselves.
    entry.width = file[at] == 0 ? 256 : file[at];
    entry.height = file[at + 1] == 0 ? 256 : file[at + 1];
    entry.bitCount = static_cast<std::uint16_t>(readLittleEndian(file, at + 6, 2));
    entry.size = readLittleEndian(file, at + 8, 4);
    entry.offset = readLittleEndian(file, at + 12, 4);
    // The sum is taken in 64 bits, so an offset near the 32-bit limit plus a size cannot wrap
    // around and pass the check.
    if (entry.size == 0 || std::uint64_t{entry.offset} + entry.size > file.size())
      return makeError("icon image " + std::to_string(i + 1) + " lies outside the file");
    entries.push_back(entry);
  }
  return entries;
}

std::span<const std::uint8_t> iconImageBytes(std::span<const std::uint8_t> file,
                                             const IconDirectoryEntry& entry) {
  return file.subspan(entry.offset, entry.size);
}

std::size_t pickIconEntry(std::span<const IconDirectoryEntry> entries, std::uint32_t width,
                          std::uint32_t height) {
  // Lower ranks are better: exact size, then covering (smallest first), then the rest (largest first).
  auto rank = [&](const IconDirectoryEntry& entry) {
    const bool exact = entry.width == width && entry.height == height;
    const bool covers = entry.width >= width && entry.height >= height;
    const int kind = exact ? 0 : covers ? 1 : 2;
    const std::int64_t bySize =
        kind == 2 ? -static_cast<std::int64_t>(area(entry)) : static_cast<std::int64_t>(area(entry));
    // Tuples compare lexicographically: kind first, then area (ascending for kinds 0 and 1,
    // descending for kind 2 through negation), then more bits first. For 32 x 32 among 16x16,
    // 48x48 and 64x64, the kinds are 2, 1 and 1, so 48x48 wins on its smaller area.
    return std::tuple(kind, bySize, -static_cast<int>(entry.bitCount));
  };
  std::size_t best = 0;
  // The strict comparison keeps the earlier index on a full tie, and with a single entry index 0
  // is returned without ranking.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (rank(entries[i]) < rank(entries[best]))
      best = i;
  return best;
}

} // namespace palmora

#pragma once
// Unpacks a zipped release held in memory into a folder. Every entry must land below that
// folder: names that leave it, names Windows reserves, unsafe links, encrypted entries and data
// that does not verify stop the extraction with an error.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

// The components of an entry's name below the destination folder ("a/./b\\c" gives a, b, c), or
// the reason the name may not be extracted.
Result<std::vector<std::string>> extractionPathComponents(std::string_view entryName);

// Applies the same rules to an entry's name as the archive stores it, before any decoding.
Result<void> checkRawEntryName(std::string_view rawName);

// Checks a link's target, for a link whose own path has `linkDepth` folders above it inside the
// destination, so that resolving it cannot leave the destination.
Result<void> checkSymlinkTarget(std::string_view target, std::size_t linkDepth);

// Extracts every entry into `folder`, which must exist. Whatever was extracted before an error
// stays; a file whose data failed is removed again.
Result<void> extractZipArchive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

} // namespace palmora

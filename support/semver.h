#pragma once
// Semantic Versioning 2.0.0 versions: strict parsing, writing and the update order, in which
// build metadata counts (1.0.1+1 is newer than 1.0.1).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease; // dot-separated identifiers after "-"
  std::vector<std::string> build;      // dot-separated identifiers after "+"

  // "major.minor.patch", then "-" and the pre-release, then "+" and the build metadata.
  std::string toString() const;

  // Equal only when every field, build metadata included, is equal.
  friend bool operator==(const SemVer&, const SemVer&) = default;

  // Total order: numbers, then pre-release by precedence (none ranks highest), then build
  // metadata (none ranks lowest; digit-only identifiers by value, then by digit count).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
};

// Parses the whole text as a version; no leading "v", no surrounding spaces. On failure the
// error's kind names what was wrong (for example "LeadingZero" or "UnexpectedEnd").
Result<SemVer> parseSemVer(std::string_view text);

} // namespace palmora

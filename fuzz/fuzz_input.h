#pragma once
// What the fuzz targets share: the input as text, split into the parts a target hands its
// reader, and the way an oracle reports a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace palmora::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `count - 1` parts end at `separator`; the last is the rest, separators and all.
// Missing parts are empty.
inline std::vector<std::string_view> splitInput(std::string_view text, char separator, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos)
      break;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  parts.resize(count);
  return parts;
}

// An oracle that does not hold makes the input a finding: libFuzzer keeps it and fails the run.
inline void expect(bool holds, const char* what) {
  if (holds)
    return;
  std::fprintf(stderr, "oracle failed: %s\n", what);
  std::abort();
}

} // namespace palmora::fuzz

#pragma once
// Strict UTF-8 reading: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace palmora {

// What stands at the start of a non-empty byte string: a well-formed sequence, or the
// maximal invalid subpart (at least one byte) that stands where one should be.
struct Utf8Sequence {
  std::size_t length = 0;
  bool valid = false;
};

Utf8Sequence readUtf8Sequence(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

} // namespace palmora

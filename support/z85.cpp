/*
 * Encodes a byte span as Z85 text, rejecting any length that is not a multiple of four before
 * writing anything. Each group of four bytes is read big-endian into a 32-bit value. That value is
 * written as five alphabet characters, filled from the last digit back, so the most significant
 * base-85 digit comes first.
 */
#include "support/z85.h"

namespace palmora {

Result<std::string> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return makeError("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4",
                     "InvalidLength");
  }
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t value = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char group[5];
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

} // namespace palmora

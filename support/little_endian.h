#pragma once
// Unsigned little-endian numbers in byte buffers.

#include <cstddef>
#include <cstdint>
#include <span>

namespace palmora {

// `count` bytes (1 to 4) at `at`; the caller checks that they lie inside `bytes`.
inline std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

} // namespace palmora

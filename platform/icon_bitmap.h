#pragma once
// One decoded icon image as the system keeps it: 32-bit colour pixels and a one-bit mask.

#include <cstdint>
#include <vector>

namespace palmora {

struct IconBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Blue, green, red, alpha per pixel, rows top to bottom; alpha is not premultiplied, and is 0
  // throughout for images that carry no alpha of their own.
  std::vector<std::uint8_t> bgra;
  // One byte per pixel, rows top to bottom: 1 where the image is transparent, else 0.
  std::vector<std::uint8_t> mask;

  friend bool operator==(const IconBitmap&, const IconBitmap&) = default;
};

} // namespace palmora

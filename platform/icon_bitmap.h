#pragma once
// One decoded icon image as the system keeps it: 32-bit colour pixels and a one-bit mask.

#include <cstddef>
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

  // An all-zero image of the given size.
  static IconBitmap ofSize(std::uint32_t width, std::uint32_t height) {
    IconBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bgra.resize(std::size_t{width} * height * 4);
    bitmap.mask.resize(std::size_t{width} * height);
    return bitmap;
  }

  friend bool operator==(const IconBitmap&, const IconBitmap&) = default;
};

// Whether any pixel of four-byte pixels (alpha last) has a non-zero alpha.
inline bool anyAlpha(const std::vector<std::uint8_t>& fourBytePixels) {
  for (std::size_t i = 3; i < fourBytePixels.size(); i += 4)
    if (fourBytePixels[i] != 0)
      return true;
  return false;
}

} // namespace palmora

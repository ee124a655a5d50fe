#pragma once
// Builds icon files and their bitmap images byte by byte, for the icon reader's tests.

#include <cstdint>
#include <vector>

namespace palmora::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putLe(Bytes& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A bitmap image as icon files store it: header, palette, colour rows and mask rows, bottom row
// first. `pixels` run top to bottom: palette indexes up to 8 bits per pixel, else 0xAARRGGBB.
// `mask` holds 1 where the pixel is transparent.
inline Bytes dibImage(std::uint32_t width, std::uint32_t height, std::uint16_t bitCount,
                      const std::vector<std::uint32_t>& pixels, const std::vector<std::uint8_t>& mask,
                      const std::vector<std::uint32_t>& palette = {}) {
  Bytes out;
  putLe(out, 40, 4);
  putLe(out, width, 4);
  putLe(out, height * 2, 4);
  putLe(out, 1, 2);
  putLe(out, bitCount, 2);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  putLe(out, static_cast<std::uint32_t>(palette.size()), 4);
  putLe(out, 0, 4);
  for (std::uint32_t colour : palette)
    putLe(out, colour, 4);
  auto rows = [&](std::uint32_t bits, auto valueAt) {
    const std::size_t stride = (std::size_t{width} * bits + 31) / 32 * 4;
    for (std::uint32_t y = height; y-- > 0;) {
      Bytes row(stride, 0);
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t value = valueAt(y * width + x);
        if (bits >= 24) {
          for (std::uint32_t b = 0; b < bits / 8; ++b)
            row[x * bits / 8 + b] = static_cast<std::uint8_t>(value >> (8 * b));
        } else {
          const std::size_t bit = std::size_t{x} * bits;
          row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - bits - bit % 8));
        }
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  };
  rows(bitCount, [&](std::uint32_t i) { return pixels[i]; });
  rows(1, [&](std::uint32_t i) { return std::uint32_t{mask[i]}; });
  return out;
}

struct IconFileImage {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t bitCount;
  Bytes bytes;
};

inline Bytes iconFile(const std::vector<IconFileImage>& images) {
  Bytes out;
  putLe(out, 0, 2);
  putLe(out, 1, 2);
  putLe(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const IconFileImage& image : images) {
    out.push_back(static_cast<std::uint8_t>(image.width % 256));
    out.push_back(static_cast<std::uint8_t>(image.height % 256));
    out.push_back(0);
    out.push_back(0);
    putLe(out, 1, 2);
    putLe(out, image.bitCount, 2);
    putLe(out, static_cast<std::uint32_t>(image.bytes.size()), 4);
    putLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(image.bytes.size());
  }
  for (const IconFileImage& image : images)
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  return out;
}

} // namespace palmora::testing

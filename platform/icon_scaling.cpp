/*
 * Resamples an IconBitmap one axis at a time. Per-axis tap lists map each target column and row to
 * weighted source positions, and each target pixel sums the products of its row and column taps.
 * When the image has any alpha, colour is averaged with alpha as its weight; alpha itself is
 * averaged plainly. The mask is set by majority of the covered weight.
 */
#include "platform/icon_scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace palmora {
namespace {

struct Tap {
  std::uint32_t source;
  double weight;
};

// For each target position along one axis, the source positions it draws from and their weights
// (summing to 1).
std::vector<std::vector<Tap>> axisTaps(std::uint32_t from, std::uint32_t to) {
  std::vector<std::vector<Tap>> taps(to);
  // step is the number of source pixels per target pixel. For 48 to 32 it is 1.5, so target 1
  // covers 1.5 to 3.0: half of source 1 and all of source 2, with weights 1/3 and 2/3. At equal
  // sizes each target takes one source pixel with weight 1.
  const double step = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    if (step >= 1.0) {
      // Shrinking: every source pixel counts by how much of it the target pixel covers.
      const double begin = i * step, end = (i + 1) * step;
      for (auto s = static_cast<std::uint32_t>(begin); s < from && s < end; ++s) {
        const double covered = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
        if (covered > 0)
          taps[i].push_back({s, covered / step});
      }
    } else {
      // Enlarging: the two nearest source pixel centres.
      const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, from - 1.0);
      const auto left = static_cast<std::uint32_t>(centre);
      const double fraction = centre - left;
      taps[i].push_back({left, 1.0 - fraction});
      if (fraction > 0)
        taps[i].push_back({left + 1, fraction});
    }
  }
  return taps;
}

std::uint8_t toByte(double value) {
  // The value is rounded to the nearest integer and then clamped to 0 to 255 to absorb
  // floating-point drift.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}


} // namespace

IconBitmap scaleIconBitmap(const IconBitmap& image, std::uint32_t width, std::uint32_t height) {
  const auto columns = axisTaps(image.width, width);
  const auto rows = axisTaps(image.height, height);
  const bool hasAlpha = anyAlpha(image.bgra);

  IconBitmap scaled = IconBitmap::ofSize(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      double colour[3] = {0, 0, 0};
      double alpha = 0, opacity = 0, transparent = 0;
      for (const Tap& row : rows[y]) {
        for (const Tap& column : columns[x]) {
          const std::size_t at = std::size_t{row.source} * image.width + column.source;
          const double weight = row.weight * column.weight;
          const std::uint8_t* pixel = &image.bgra[at * 4];
          // Without alpha of its own every pixel's colour counts fully.
          const double colourWeight = weight * (hasAlpha ? pixel[3] / 255.0 : 1.0);
          for (int c = 0; c < 3; ++c)
            colour[c] += pixel[c] * colourWeight;
          opacity += colourWeight;
          alpha += pixel[3] * weight;
          transparent += image.mask[at] * weight;
        }
      }
      std::uint8_t* out = &scaled.bgra[(std::size_t{y} * width + x) * 4];
      for (int c = 0; c < 3; ++c)
        out[c] = opacity > 0 ? toByte(colour[c] / opacity) : 0;
      out[3] = toByte(alpha);
      // A target pixel is transparent when at least half of its weight comes from masked source
      // pixels.
      scaled.mask[std::size_t{y} * width + x] = transparent >= 0.5 ? 1 : 0;
    }
  }
  return scaled;
}

} // namespace palmora

/*
 * Tests for scaleIconBitmap, which resizes an icon held as width, height, four colour bytes per
 * pixel and one mask byte per pixel. The cases check that a flat image stays flat whatever the
 * sizes and alpha, and that scaling to the same size returns the input unchanged. They also check
 * that a transparent pixel's colour does not leak into its neighbours, that an image with no alpha
 * at all still averages its colours, and that each output mask byte follows the majority of the
 * source pixels it covers.
 */
#include "platform/icon_scaling.h"

#include <gtest/gtest.h>

#include <vector>

namespace palmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Repeats the four bytes of `pixel` once per mask byte, so `bgra` ends up holding exactly four
// bytes per pixel.
IconBitmap uniform(std::uint32_t width, std::uint32_t height, Bytes pixel, std::uint8_t masked) {
  IconBitmap image{width, height, {}, Bytes(std::size_t{width} * height, masked)};
  for (std::size_t i = 0; i < image.mask.size(); ++i)
    image.bgra.insert(image.bgra.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(IconScaling, KeepsAUniformImageUniformAtEverySize) {
  struct Case {
    std::uint32_t fromWidth, fromHeight, toWidth, toHeight;
  };
  // Covers a shrink by 8, a shrink by 1.5, growth, a different ratio on each axis, and one axis
  // growing while the other shrinks.
  const Case cases[] = {{256, 256, 32, 32}, {48, 48, 32, 32}, {2, 2, 5, 5}, {16, 16, 24, 20}, {3, 7, 7, 3}};
  for (const Case& c : cases) {
    // Opaque, partly transparent and fully transparent: even at alpha 0 the colour must come out
    // unchanged.
    for (const Bytes& pixel : {Bytes{10, 120, 200, 255}, Bytes{10, 120, 200, 77}, Bytes{10, 120, 200, 0}}) {
      const IconBitmap scaled =
          scaleIconBitmap(uniform(c.fromWidth, c.fromHeight, pixel, 0), c.toWidth, c.toHeight);
      EXPECT_EQ(scaled, uniform(c.toWidth, c.toHeight, pixel, 0))
          << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight;
    }
  }
}

TEST(IconScaling, SameSizeChangesNothing) {
  IconBitmap image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}};
  EXPECT_EQ(scaleIconBitmap(image, 2, 1), image);
}

TEST(IconScaling, TransparentNeighboursLeaveNoColourFringe) {
  // Opaque white beside fully transparent black: the half-covered result stays white.
  const IconBitmap image{2, 1, {255, 255, 255, 255, 0, 0, 0, 0}, {0, 1}};
  const IconBitmap shrunk = scaleIconBitmap(image, 1, 1);
  // Alpha 128 is the average of 255 and 0, with 127.5 rounded up; the colour stays 255 because the
  // transparent pixel adds no weight.
  EXPECT_EQ(shrunk.bgra, (Bytes{255, 255, 255, 128}));
  const IconBitmap grown = scaleIconBitmap(image, 4, 1);
  for (std::size_t i = 0; i < 4; ++i)
    if (grown.bgra[i * 4 + 3] != 0) {
      EXPECT_EQ(grown.bgra[i * 4], 255) << i;
    }
  // The ends keep their source alpha: the left pixel stays fully opaque and the right one fully
  // transparent.
  EXPECT_EQ(grown.bgra[3], 255);
  EXPECT_EQ(grown.bgra[15], 0);
}

TEST(IconScaling, ImagesWithoutAlphaAverageColoursAndKeepAlphaZero) {
  const IconBitmap image{
      2, 2, {0, 0, 0, 0, 200, 200, 200, 0, 100, 100, 100, 0, 100, 100, 100, 0}, {0, 0, 1, 1}};
  const IconBitmap shrunk = scaleIconBitmap(image, 1, 1);
  // Each colour byte is (0 + 200 + 100 + 100) / 4 = 100, with every source pixel weighted equally.
  EXPECT_EQ(shrunk.bgra, (Bytes{100, 100, 100, 0}));
  EXPECT_EQ(shrunk.mask, (Bytes{1})); // half transparent counts as transparent
}

TEST(IconScaling, MaskFollowsTheMajorityOfWhatItCovers) {
  const IconBitmap image{4, 1, Bytes(16, 0), {1, 0, 0, 0}};
  EXPECT_EQ(scaleIconBitmap(image, 2, 1).mask, (Bytes{1, 0}));
  EXPECT_EQ(scaleIconBitmap(image, 1, 1).mask, (Bytes{0}));
  EXPECT_EQ(scaleIconBitmap(image, 8, 1).mask, (Bytes{1, 1, 0, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace palmora

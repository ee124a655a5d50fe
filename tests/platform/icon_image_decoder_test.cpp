/*
 * Tests `decodeIconImage` on bitmap images at 32, 24, 8, 4 and 1 bits per pixel, built with the
 * test builder, and on PNG images written by libpng. Decoded images come out as BGRA rows from the
 * top row down, plus a mask that holds 1 where a pixel is transparent. For bitmaps the mask is
 * read from the image's own mask rows; for PNG it is derived from zero alpha. A table of damaged
 * headers, truncated data, out-of-range sizes and unsupported formats pins the exact error message
 * for each failure.
 */
#include "platform/icon_image_decoder.h"

#include <png.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/icon_file_builder.h"

namespace palmora {
namespace {

using testing::Bytes;
using testing::dibImage;

// Uses libpng's simplified writer twice. The first call, with a null buffer, only reports the
// needed length; the second writes the image, and the resize trims to the length actually written.
// A row stride of 0 means the pixel rows are packed.
Bytes pngOf(std::uint32_t width, std::uint32_t height, png_uint_32 format, const Bytes& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t length = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr));
  Bytes png(length);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &length, 0, pixels.data(), 0, nullptr));
  png.resize(length);
  return png;
}

TEST(IconImageDecoding, ReadsEveryBitmapDepthTopRowFirst) {
  // Two by two pixels: top row transparent on the right, bottom row opaque.
  const std::vector<std::uint8_t> mask = {0, 1, 0, 0};
  // Palette entries are 0xRRGGBB, so in BGRA order entry 1 (0x0000ff) decodes as 0xff, 0, 0, 0.
  const std::vector<std::uint32_t> palette = {0x000000, 0x0000ff, 0x00ff00, 0xff0000};
  struct Case {
    const char* name;
    Bytes image;
    Bytes bgra;
  };
  // Only the 32-bit case keeps its stored alpha, even 0x00 on a pixel the mask leaves opaque. The
  // lower depths decode with alpha 0 and leave transparency to the mask. In the 8-bit case, index
  // 3 is 0xff0000, which decodes as 0, 0, 0xff, 0.
  const Case cases[] = {
      {"32 bits with alpha",
       dibImage(2, 2, 32, {0x80112233, 0x00445566, 0xff778899, 0x01aabbcc}, mask),
       {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00, 0x99, 0x88, 0x77, 0xff, 0xcc, 0xbb, 0xaa, 0x01}},
      {"24 bits",
       dibImage(2, 2, 24, {0x112233, 0x445566, 0x778899, 0xaabbcc}, mask),
       {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0, 0x99, 0x88, 0x77, 0, 0xcc, 0xbb, 0xaa, 0}},
      {"8-bit palette",
       dibImage(2, 2, 8, {3, 2, 1, 0}, mask, palette),
       {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0}},
      {"4-bit palette",
       dibImage(2, 2, 4, {1, 3, 0, 2}, mask, palette),
       {0xff, 0, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0, 0}},
      {"1-bit palette",
       dibImage(2, 2, 1, {1, 0, 0, 1}, mask, {0x000000, 0xffffff}),
       {0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0}},
  };
  // The mask rows are the same at every depth, so every case must return the same mask.
  for (const Case& c : cases) {
    Result<IconBitmap> image = decodeIconImage(c.image);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 2u) << c.name;
    EXPECT_EQ(image->bgra, c.bgra) << c.name;
    EXPECT_EQ(image->mask, mask) << c.name;
  }
}

TEST(IconImageDecoding, ReadsWideRowsAcrossByteBoundaries) {
  // 37 pixels a row: the 1-bit rows need two words, the 4-bit rows padding.
  std::vector<std::uint32_t> pixels(37 * 2);
  std::vector<std::uint8_t> mask(37 * 2);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = i % 3 == 0 ? 1 : 0;
    mask[i] = i % 5 == 0 ? 1 : 0;
  }
  Result<IconBitmap> image = decodeIconImage(dibImage(37, 2, 4, pixels, mask, {0x000000, 0x123456}));
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image->mask, mask);
  // Palette entry 1 is 0x123456, whose blue byte is 0x56; entry 0 gives 0.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(image->bgra[i * 4], pixels[i] == 1 ? 0x56 : 0) << i;
}

TEST(IconImageDecoding, ReadsPngWithStraightAlphaAndMasksFullyTransparentPixels) {
  // The four pixels have alpha 255, 128, 0 and 1.
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 1};
  Result<IconBitmap> image = decodeIconImage(pngOf(2, 2, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(image.ok()) << image.error().message;
  // Channels are swapped to BGRA while alpha stays straight: the half-transparent green keeps 255
  // rather than being scaled down. The fully transparent pixel keeps its colour.
  EXPECT_EQ(image->bgra, (Bytes{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 30, 20, 10, 1}));
  // Only alpha 0 counts as transparent in the mask; alpha 1 still counts as visible.
  EXPECT_EQ(image->mask, (Bytes{0, 0, 1, 0}));

  Result<IconBitmap> opaque = decodeIconImage(pngOf(1, 1, PNG_FORMAT_RGB, {1, 2, 3}));
  ASSERT_TRUE(opaque.ok());
  // An RGB image without alpha decodes as fully opaque.
  EXPECT_EQ(opaque->bgra, (Bytes{3, 2, 1, 255}));
}

TEST(IconImageDecoding, RefusesDamagedOrUnsupportedImages) {
  // Overwrites `count` bytes at `at`, least significant byte first, as in the bitmap header.
  auto withField = [](Bytes image, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
      image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return image;
  };
  const Bytes dib = dibImage(2, 2, 24, {0, 0, 0, 0}, {0, 0, 0, 0});
  // Only three palette entries, so a 4-bit index of 3 or more has no colour to refer to.
  const Bytes paletted = dibImage(2, 2, 4, {0, 1, 2, 1}, {0, 0, 0, 0}, {0, 0, 0});
  const Bytes png = pngOf(2, 2, PNG_FORMAT_RGBA, Bytes(16, 7));
  const std::string unsupported = " is not supported";
  struct Case {
    const char* name;
    Bytes image;
    std::string message;
  };
  // Header fields sit at these offsets: size 0, width 4, height 8, planes 12, bits 14, compression
  // 16 and palette count 32. The stored height covers the colour and mask rows together, so an odd
  // value such as 3 is refused. Seventeen palette entries exceed the 16 that 4 bits can address.
  // Byte 40 + 12 is the first pixel byte after the 12-byte palette; 0x30 puts index 3 in its high
  // nibble, past the three entries.
  const Case cases[] = {
      {"empty", {}, "icon image is too short for its bitmap header"},
      {"short header", Bytes(dib.begin(), dib.begin() + 39), "icon image is too short for its bitmap header"},
      {"header size too small", withField(dib, 0, 12, 4), "icon image has a bitmap header of unknown size"},
      {"header size past the end", withField(dib, 0, 4000, 4),
       "icon image has a bitmap header of unknown size"},
      {"no width", withField(dib, 4, 0, 4), "icon image has an out-of-range size"},
      {"negative height", withField(dib, 8, 0xfffffffc, 4), "icon image has an out-of-range size"},
      {"odd height", withField(dib, 8, 3, 4), "icon image has an out-of-range size"},
      {"huge width", withField(dib, 4, 5000, 4), "icon image has an out-of-range size"},
      {"two planes", withField(dib, 12, 2, 2), "icon image has 2 colour planes instead of one"},
      {"16 bits", withField(dib, 14, 16, 2), "icon image of 16 bits per pixel (compression 0)" + unsupported},
      {"compressed", withField(dib, 16, 3, 4),
       "icon image of 24 bits per pixel (compression 3)" + unsupported},
      {"pixels cut short", Bytes(dib.begin(), dib.end() - 1), "icon image is shorter than its pixels"},
      {"palette too large", withField(paletted, 32, 17, 4),
       "icon image has a palette larger than its pixels can address"},
      {"index outside the palette", withField(paletted, 40 + 12, 0x30, 1),
       "icon image refers to a colour outside its palette"},
      {"png too wide", pngOf(1025, 1, PNG_FORMAT_RGBA, Bytes(1025 * 4, 7)),
       "icon image of 1025 x 1 pixels is out of range"},
      {"png too high", pngOf(1, 1025, PNG_FORMAT_RGBA, Bytes(1025 * 4, 7)),
       "icon image of 1 x 1025 pixels is out of range"},
  };
  for (const Case& c : cases) {
    Result<IconBitmap> image = decodeIconImage(c.image);
    ASSERT_FALSE(image.ok()) << c.name;
    EXPECT_EQ(image.error().message, c.message) << c.name;
  }

  // The intact PNG decodes, so the failure below comes from cutting it to 40 bytes.
  ASSERT_TRUE(decodeIconImage(png).ok());
  const std::string notPng = "icon image is not a valid PNG: ";
  Result<IconBitmap> cut = decodeIconImage(Bytes(png.begin(), png.begin() + 40));
  ASSERT_FALSE(cut.ok());
  // Only the fixed prefix of the message is checked; the text after it is not pinned.
  EXPECT_EQ(cut.error().message.substr(0, notPng.size()), notPng);
  // The size limit holds for a grayscale PNG as well, whatever its pixel format.
  Result<IconBitmap> huge = decodeIconImage(pngOf(2000, 1, PNG_FORMAT_GRAY, Bytes(2000, 0)));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "icon image of 2000 x 1 pixels is out of range");
}

} // namespace
} // namespace palmora

// The icon operations over the built-in icon file, driven by the default window icon's
// conversion as the client drives them.

#include "platform/embedded_icon_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/default_window_icon.h"
#include "platform/embedded_icon_resource.h"
#include "platform/icon_directory.h"
#include "platform/icon_image_decoder.h"
#include "tests/platform/icon_file_builder.h"

namespace palmora {
namespace {

using testing::Bytes;

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Samples a pixel at fractions of the width and height, truncating toward the top-left, so the
// fractions must be below 1. For example, at(icon, 0.36, 0.6) on a 32-pixel icon reads column 11
// and row 19, at byte (19 * 32 + 11) * 4 = 2476.
Rgba at(const RgbaImage& image, double x, double y) {
  const std::size_t column = static_cast<std::size_t>(x * image.width);
  const std::size_t row = static_cast<std::size_t>(y * image.height);
  const std::uint8_t* pixel = &image.rgba[(row * image.width + column) * 4];
  return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

TEST(BuiltInIcon, MakesTheMarkAtEveryLargeIconSize) {
  // Sizes 20, 40, 96 and 128 are not among the sizes stored in the icon file, so they exercise
  // loading when no stored image matches exactly.
  for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
    EmbeddedIconSystem system(executableIconResources(), size, size);
    const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
    ASSERT_TRUE(icon.has_value()) << size;
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(size));
    // The test allows partial alpha up to 63 at the corner rather than demanding exactly 0.
    EXPECT_LT(at(*icon, 0, 0).a, 64) << size << ": the rounded corner is see-through";
    const Rgba letter = at(*icon, 0.36, 0.6); // the P's stem
    EXPECT_EQ(letter.a, 255) << size;
    EXPECT_GT(letter.r, 200) << size;
    EXPECT_GT(letter.b, 200) << size;
    const Rgba ground = at(*icon, 0.8, 0.8); // ledger green beside the letter
    EXPECT_EQ(ground.a, 255) << size;
    // Green must lead both red and blue by more than 40 at every size.
    EXPECT_GT(ground.g, ground.r + 40) << size;
    EXPECT_GT(ground.g, ground.b + 40) << size;
    // Every handle the conversion opened must be closed again by the time it returns.
    EXPECT_EQ(system.liveObjects(), 0u) << size << ": every handle is released";
  }
}

TEST(BuiltInIcon, HandsOverTheStoredImageUnscaledWhenItsSizeIsPresent) {
  const std::span<const std::uint8_t> file = embeddedApplicationIcon();
  Result<std::vector<IconDirectoryEntry>> entries = readIconDirectory(file);
  ASSERT_TRUE(entries.ok());
  // Entry 2 is the 32-pixel image, as the width check below confirms.
  Result<IconBitmap> stored = decodeIconImage(iconImageBytes(file, (*entries)[2]));
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->width, 32u);
  // The decoder yields BGRA; swapping bytes 0 and 2 of each pixel turns it into the RGBA that the
  // icon loader returns.
  Bytes rgba = stored->bgra;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    std::swap(rgba[i], rgba[i + 2]);

  // Built without sizes, this system yields a 32 x 32 icon, as the expected image shows.
  EmbeddedIconSystem system(executableIconResources());
  const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
  ASSERT_TRUE(icon.has_value());
  // Equality with the stored pixels shows the 32-pixel image was handed over without resampling.
  EXPECT_EQ(*icon, (RgbaImage{32, 32, rgba}));
}

TEST(BuiltInIcon, MaskReadsBlackWhereOpaqueAndWhiteWhereTransparent) {
  EmbeddedIconSystem system(executableIconResources());
  const IconHandle icon = system.loadIcon(system.executableModule(), kApplicationIconResource, 32, 32);
  ASSERT_TRUE(isUsableHandle(icon));
  const std::optional<IconInfo> info = system.iconInfo(icon);
  ASSERT_TRUE(info.has_value());
  Result<Bytes> mask = readBitmapPixels(system, info->mask, 32, 32);
  ASSERT_TRUE(mask.ok()) << mask.error().message;
  // The top-left pixel lies in the see-through corner and reads white with alpha 0.
  EXPECT_EQ((Bytes{(*mask)[0], (*mask)[1], (*mask)[2], (*mask)[3]}), (Bytes{255, 255, 255, 0}));
  // Pixel (16, 16) of a 32-wide image starts at byte (16 * 32 + 16) * 4 = 2112.
  const std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ((Bytes(mask->begin() + centre, mask->begin() + centre + 4)), (Bytes{0, 0, 0, 0}));
  // The caller owns the colour and mask bitmaps returned by `iconInfo` as well as the icon. All
  // three must be released before the live count returns to 0.
  system.deleteBitmap(info->colour);
  system.deleteBitmap(info->mask);
  system.destroyIcon(icon);
  EXPECT_EQ(system.liveObjects(), 0u);
}

TEST(BuiltInIcon, ImagesWithoutAlphaTakeTransparencyFromTheirMask) {
  // One 24-bit image: red with the top-right pixel masked out.
  const Bytes file = testing::iconFile(
      {{2, 2, 24, testing::dibImage(2, 2, 24, {0xff0000, 0xff0000, 0xff0000, 0xff0000}, {0, 1, 0, 0})}});
  EmbeddedIconSystem system({{kApplicationIconResource, file}}, 2, 2);
  const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
  ASSERT_TRUE(icon.has_value());
  // A 24-bit image has no alpha, so alpha comes from the mask. The masked top-right pixel keeps
  // its red colour but gets alpha 0, and the other three pixels get 255.
  EXPECT_EQ(icon->rgba, (Bytes{255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255}));
}

TEST(BuiltInIcon, MissingOrDamagedResourceGivesNoIconAndLeaksNothing) {
  const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes damagedImage = testing::iconFile({{32, 32, 32, garbage}});
  struct Case {
    const char* name;
    IconResources resources;
    std::string hresult;
  };
  // The two cases without the application icon group share one code, and the three where the group
  // exists but cannot be read share the other.
  const Case cases[] = {
      {"no icon resource", {}, "0x80070716"},
      {"another group only", {{1, garbage}}, "0x80070716"},
      {"empty resource", {{kApplicationIconResource, {}}}, "0x8007000D"},
      {"no icon file", {{kApplicationIconResource, garbage}}, "0x8007000D"},
      {"undecodable image", {{kApplicationIconResource, damagedImage}}, "0x8007000D"},
  };
  for (const Case& c : cases) {
    EmbeddedIconSystem system(c.resources);
    const Result<RgbaImage> made = makeDefaultWindowIcon(system);
    ASSERT_FALSE(made.ok()) << c.name;
    // The message names only the failing call; the cause shows in `kind` alone.
    EXPECT_EQ(made.error().message, "LoadImageW failed") << c.name;
    EXPECT_EQ(made.error().kind, c.hresult) << c.name;
    EXPECT_EQ(system.liveObjects(), 0u) << c.name;
  }
}

TEST(BuiltInIcon, BitmapReadsServeTheConversionsLayoutOnly) {
  EmbeddedIconSystem system(executableIconResources());
  const IconHandle icon = system.loadIcon(system.executableModule(), kApplicationIconResource, 4, 4);
  const std::optional<IconInfo> info = system.iconInfo(icon);
  ASSERT_TRUE(info.has_value());
  const DeviceContext context = system.createScreenCompatibleContext();
  // A 40-byte header, 4 pixels wide, with a negative height asking for top-down rows, one plane
  // and 32 bits per pixel.
  const BitmapInfoHeader topDown{40, 4, -4, 1, 32, 0, 0, 0, 0, 0, 0};
  Bytes topRows(4 * 4 * 4), bottomUp(4 * 4 * 4);
  // The return value is the number of rows copied.
  EXPECT_EQ(system.copyBitmapRows(context, info->colour, 0, 4, topRows, topDown), 4);
  BitmapInfoHeader upward = topDown;
  upward.height = 4;
  EXPECT_EQ(system.copyBitmapRows(context, info->colour, 0, 4, bottomUp, upward), 4);
  // One row is 4 pixels of 4 bytes, or 16 bytes. The top row of the top-down copy must equal the
  // last row of the bottom-up copy.
  EXPECT_TRUE(std::equal(topRows.begin(), topRows.begin() + 16, bottomUp.end() - 16));
  // Asking for 9 rows from row 1 copies only the 3 rows left in a 4-row bitmap.
  EXPECT_EQ(system.copyBitmapRows(context, info->colour, 1, 9, topRows, topDown), 3);

  struct Case {
    const char* name;
    BitmapInfoHeader layout;
    std::size_t buffer;
    std::uint32_t error;
  };
  // Each case changes one thing from the accepted layout. The width, depth and header size must
  // match exactly, and the buffer must hold 4 * 4 * 4 = 64 bytes, so 63 fails.
  BitmapInfoHeader wide = topDown, deep = topDown, small = topDown;
  wide.width = 5;
  deep.bitCount = 24;
  small.size = 12;
  const Case cases[] = {
      {"other width", wide, 64, 87},
      {"24 bits", deep, 64, 87},
      {"other header", small, 64, 87},
      {"buffer too small", topDown, 63, 122},
  };
  for (const Case& c : cases) {
    Bytes pixels(c.buffer);
    EXPECT_EQ(system.copyBitmapRows(context, info->colour, 0, 4, pixels, c.layout), 0) << c.name;
    EXPECT_EQ(system.lastError(), c.error) << c.name;
  }
  system.deleteContext(context);
  // Once its context is deleted, the same copy is refused and reports a different error code.
  EXPECT_EQ(system.copyBitmapRows(context, info->colour, 0, 4, topRows, topDown), 0);
  EXPECT_EQ(system.lastError(), 6u);
  system.deleteBitmap(info->colour);
  system.deleteBitmap(info->mask);
  system.destroyIcon(icon);
  EXPECT_EQ(system.liveObjects(), 0u);
}

} // namespace
} // namespace palmora

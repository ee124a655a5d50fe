/*
 * Checks how the executable's icon becomes an RGBA image, using a scripted IconSystem that stands
 * in for the system calls and logs what the conversion asks of it. The image size follows the
 * large-icon metrics, and colour pixels arrive as blue, green, red, alpha and leave as red, green,
 * blue, alpha. Alpha comes from the colour bitmap when any pixel has it, otherwise from the mask.
 * Every failure must end without an icon, report a message and a kind, release the handles
 * obtained so far and leave no context open.
 */
#include "definition/default_window_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palmora {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using Pixels = std::vector<Pixel>;

// The handle values are distinct, so the release log reads as "icon 10", "bitmap 20" and "bitmap
// 21".
constexpr IconHandle kIcon{10};
constexpr BitmapHandle kColour{20};
constexpr BitmapHandle kMask{21};
constexpr BitmapHandle kNullBitmap{0};
constexpr BitmapHandle kInvalidBitmap{kInvalidHandleValue};

// Lays the pixels out as consecutive 4-byte groups, the form the read buffer and the result use.
std::vector<std::uint8_t> flatten(const Pixels& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const Pixel& pixel : pixels)
    bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  return bytes;
}

// Plays the system's part with scripted answers and records what the conversion does with the
// handles it is given.
class ScriptedIconSystem final : public IconSystem {
public:
  // Index 0 answers the width metric and index 1 the height metric.
  int metrics[2] = {32, 32};
  ModuleHandle module{1};
  IconHandle icon = kIcon;
  // The mask handle is first and the colour handle second, as the failure cases rely on.
  std::optional<IconInfo> info = IconInfo{kMask, kColour};
  // A bitmap's pixels, by handle; a bitmap without pixels here reads as uniform opaque grey.
  std::map<BitmapHandle, Pixels> bitmaps;
  // Rows a read of the bitmap reports copied, by handle, instead of all of them.
  std::map<BitmapHandle, int> rowsCopied;
  // What lastError reports, 0 unless a case scripts a system error.
  std::uint32_t error = 0;

  struct LoadRequest {
    std::uint16_t resource;
    int width;
    int height;
  };
  std::vector<LoadRequest> loads;
  std::vector<BitmapHandle> reads;
  std::vector<BitmapInfoHeader> layouts;
  std::vector<std::uint32_t> firstRows;
  std::vector<std::uint32_t> rowCounts;
  std::vector<std::string> released;
  // Raised by each created context and lowered by each deleted one, so 0 at the end means every
  // context was deleted.
  int openContexts = 0;

  int systemMetric(SystemMetric metric) override {
    return metrics[metric == SystemMetric::IconWidth ? 0 : 1];
  }
  ModuleHandle executableModule() override { return module; }
  IconHandle loadIcon(ModuleHandle from, std::uint16_t resource, int width, int height) override {
    // The icon must be loaded from the module this system handed out.
    EXPECT_EQ(from, module);
    loads.push_back({resource, width, height});
    return icon;
  }
  std::optional<IconInfo> iconInfo(IconHandle of) override {
    EXPECT_EQ(of, icon);
    return info;
  }
  DeviceContext createScreenCompatibleContext() override {
    ++openContexts;
    return DeviceContext{99};
  }
  int copyBitmapRows(DeviceContext context, BitmapHandle bitmap, std::uint32_t firstRow, std::uint32_t rows,
                     std::span<std::uint8_t> pixels, const BitmapInfoHeader& layout) override {
    EXPECT_EQ(context, DeviceContext{99});
    reads.push_back(bitmap);
    layouts.push_back(layout);
    firstRows.push_back(firstRow);
    rowCounts.push_back(rows);
    const auto found = bitmaps.find(bitmap);
    // A scripted bitmap shorter than the buffer fills only its start, and the rest of the buffer
    // is left as it was.
    const std::vector<std::uint8_t> source =
        found != bitmaps.end() ? flatten(found->second) : std::vector<std::uint8_t>(pixels.size(), 0x80);
    std::copy_n(source.begin(), std::min(source.size(), pixels.size()), pixels.begin());
    const auto scripted = rowsCopied.find(bitmap);
    // The reported row count defaults to all requested rows, so a short read happens only where it
    // is scripted.
    return scripted != rowsCopied.end() ? scripted->second : static_cast<int>(rows);
  }
  void deleteContext(DeviceContext) override { --openContexts; }
  std::uint32_t lastError() override { return error; }
  void deleteBitmap(BitmapHandle bitmap) override {
    released.push_back("bitmap " + std::to_string(static_cast<std::uint64_t>(bitmap)));
  }
  void destroyIcon(IconHandle of) override {
    released.push_back("icon " + std::to_string(static_cast<std::uint64_t>(of)));
  }
};

TEST(DefaultWindowIconSize, FollowsTheSystemsLargeIconMetricsWithThirtyTwoForAnythingBelowOne) {
  struct Case {
    int metricWidth, metricHeight;
    std::uint32_t width, height;
  };
  // Each metric below one falls back to 32 on its own axis: 0 x 48 gives 32 x 48, 40 x -1 gives 40
  // x 32, and 1 x 1 stays 1 x 1.
  const Case cases[] = {
      {32, 32, 32, 32}, {48, 48, 48, 48}, {0, 48, 32, 48}, {40, -1, 40, 32}, {-5, 0, 32, 32}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    ScriptedIconSystem system;
    system.metrics[0] = c.metricWidth;
    system.metrics[1] = c.metricHeight;
    const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
    ASSERT_TRUE(icon.has_value()) << c.metricWidth << " x " << c.metricHeight;
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    // Four bytes per pixel, for example 48 * 48 * 4 = 9216.
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.width} * c.height * 4);
    ASSERT_EQ(system.loads.size(), 1u);
    EXPECT_EQ(system.loads[0].resource, 32512);
    EXPECT_EQ(system.loads[0].width, static_cast<int>(c.width));
    EXPECT_EQ(system.loads[0].height, static_cast<int>(c.height));
  }
}

TEST(DefaultWindowIconSize, ThirtyTwoSquareMakesFourThousandNinetySixBytes) {
  ScriptedIconSystem system;
  const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->rgba.size(), 4096u);
}

// Trace: colour {1, 2, 3, 0} becomes {3, 2, 1, a}. If any colour pixel has non-zero alpha, even a
// single 1, alpha is copied and the mask is never read. Otherwise alpha is 255 where the mask
// pixel's first byte is 0 and 0 where it is anything else, such as 1 or 128.
TEST(DefaultWindowIconConversion, TakesAlphaFromTheImageWhenItHasAnyElseFromTheMask) {
  struct Case {
    const char* name;
    Pixels colour; // blue, green, red, alpha as the system hands them out
    Pixels mask;
    Pixels rgba;
    bool maskRead;
  };
  const Case cases[] = {
      {"own alpha, mask ignored",
       {{1, 2, 3, 0}, {4, 5, 6, 128}, {7, 8, 9, 255}, {10, 11, 12, 0}},
       {{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}},
       {{3, 2, 1, 0}, {6, 5, 4, 128}, {9, 8, 7, 255}, {12, 11, 10, 0}},
       false},
      {"one alpha byte of 1 is alpha of its own",
       {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {{3, 2, 1, 0}, {6, 5, 4, 0}, {9, 8, 7, 0}, {12, 11, 10, 1}},
       false},
      {"no alpha: opaque where the mask is black",
       {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}},
       {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}},
       {{3, 2, 1, 255}, {6, 5, 4, 0}, {9, 8, 7, 255}, {12, 11, 10, 0}},
       true},
      {"no alpha: only the mask pixel's first byte counts",
       {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}},
       {{0, 255, 255, 255}, {1, 0, 0, 0}, {0, 0, 0, 9}, {128, 0, 0, 0}},
       {{3, 2, 1, 255}, {6, 5, 4, 0}, {9, 8, 7, 255}, {12, 11, 10, 0}},
       true},
  };
  for (const Case& c : cases) {
    ScriptedIconSystem system;
    system.metrics[0] = 2;
    system.metrics[1] = 2;
    system.bitmaps[kColour] = c.colour;
    system.bitmaps[kMask] = c.mask;
    const std::optional<RgbaImage> icon = loadDefaultWindowIcon(system);
    ASSERT_TRUE(icon.has_value()) << c.name;
    EXPECT_EQ(icon->rgba, flatten(c.rgba)) << c.name;
    EXPECT_EQ(icon->rgba[0], c.colour[0][2]) << c.name << ": the first byte is the top-left pixel's red";
    const std::vector<BitmapHandle> reads =
        c.maskRead ? std::vector<BitmapHandle>{kColour, kMask} : std::vector<BitmapHandle>{kColour};
    EXPECT_EQ(system.reads, reads) << c.name;
    // The colour and mask bitmaps are released before the icon, in this order, whether or not the
    // mask was read.
    EXPECT_EQ(system.released, (std::vector<std::string>{"bitmap 20", "bitmap 21", "icon 10"})) << c.name;
    EXPECT_EQ(system.openContexts, 0) << c.name;
  }
}

TEST(DefaultWindowIconConversion, ReadsBitmapsTopDownAsUncompressedThirtyTwoBitPixels) {
  ScriptedIconSystem system;
  system.metrics[0] = 24;
  system.metrics[1] = 16;
  // All-zero alpha forces the mask read, so two layouts are recorded.
  system.bitmaps[kColour] = Pixels(24 * 16, Pixel{0, 0, 0, 0}); // no alpha: the mask is read too
  ASSERT_TRUE(loadDefaultWindowIcon(system).has_value());
  // A 40-byte header with negative height asks for rows top-down, at 32 bits per pixel with no
  // compression. Both reads use it, starting at row 0 and covering all 16 rows.
  BitmapInfoHeader expected;
  expected.size = 40;
  expected.width = 24;
  expected.height = -16;
  expected.planes = 1;
  expected.bitCount = 32;
  expected.compression = 0;
  EXPECT_EQ(system.layouts, (std::vector<BitmapInfoHeader>{expected, expected}));
  EXPECT_EQ(system.firstRows, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(system.rowCounts, (std::vector<std::uint32_t>{16, 16}));
}

TEST(DefaultWindowIconFailure, EndsWithoutIconAndReleasesWhatItObtained) {
  struct Case {
    const char* name;
    std::function<void(ScriptedIconSystem&)> script;
    std::string message;
    std::string hresult;
    std::vector<std::string> released;
  };
  // A system error n gives the kind 0x8007 followed by n in four hex digits: 1814 is 0x716, giving
  // 0x80070716, and 87 gives 0x80070057. With no error the kind is 0x80004005. The release lists
  // show that only handles obtained are freed: nothing before the icon loads, and a null or
  // invalid bitmap is never deleted.
  const std::vector<Case> cases = {
      {"no module",
       [](ScriptedIconSystem& s) { s.module = ModuleHandle{0}; },
       "GetModuleHandleW failed",
       "0x80004005",
       {}},
      {"no icon resource",
       [](ScriptedIconSystem& s) {
         s.icon = IconHandle{0};
         s.error = 1814; // resource name not found
       },
       "LoadImageW failed",
       "0x80070716",
       {}},
      {"icon is the invalid-handle value",
       [](ScriptedIconSystem& s) { s.icon = IconHandle{kInvalidHandleValue}; },
       "LoadImageW failed",
       "0x80004005",
       {}},
      {"no icon information",
       [](ScriptedIconSystem& s) { s.info.reset(); },
       "GetIconInfo failed",
       "0x80004005",
       {"icon 10"}},
      {"monochrome icon",
       [](ScriptedIconSystem& s) {
         s.info = IconInfo{kMask, kNullBitmap};
       },
       "monochrome icons are not supported",
       "0x80070032",
       {"bitmap 21", "icon 10"}},
      {"colour is the invalid-handle value, no mask",
       [](ScriptedIconSystem& s) {
         s.info = IconInfo{kNullBitmap, kInvalidBitmap};
       },
       "monochrome icons are not supported",
       "0x80070032",
       {"icon 10"}},
      {"colour read short, no system error",
       [](ScriptedIconSystem& s) { s.rowsCopied[kColour] = 31; },
       "GetDIBits copied 31 of 32 scan lines",
       "0x80004005",
       {"bitmap 20", "bitmap 21", "icon 10"}},
      {"colour read fails with a system error",
       [](ScriptedIconSystem& s) {
         s.rowsCopied[kColour] = 0;
         s.error = 87; // invalid parameter
       },
       "GetDIBits copied 0 of 32 scan lines",
       "0x80070057",
       {"bitmap 20", "bitmap 21", "icon 10"}},
      {"mask read fails",
       [](ScriptedIconSystem& s) {
         s.bitmaps[kColour] = Pixels(32 * 32, Pixel{9, 9, 9, 0});
         // Colour with no alpha makes the conversion read the mask, whose read then stops after 5
         // of 32 rows.
         s.rowsCopied[kMask] = 5;
       },
       "GetDIBits copied 5 of 32 scan lines",
       "0x80004005",
       {"bitmap 20", "bitmap 21", "icon 10"}},
      {"mask needed but missing",
       [](ScriptedIconSystem& s) {
         // The mask handle is null, so reading it fails; only the colour bitmap and the icon are
         // released.
         s.info = IconInfo{kNullBitmap, kColour};
         s.bitmaps[kColour] = Pixels(32 * 32, Pixel{9, 9, 9, 0});
         s.rowsCopied[kNullBitmap] = 0;
       },
       "GetDIBits copied 0 of 32 scan lines",
       "0x80004005",
       {"bitmap 20", "icon 10"}},
  };
  for (const Case& c : cases) {
    ScriptedIconSystem system;
    c.script(system);
    // makeDefaultWindowIcon gives the error itself, while loadDefaultWindowIcon below only gives
    // no image.
    const Result<RgbaImage> made = makeDefaultWindowIcon(system);
    ASSERT_FALSE(made.ok()) << c.name;
    EXPECT_EQ(made.error().message, c.message) << c.name;
    EXPECT_EQ(made.error().kind, c.hresult) << c.name;
    EXPECT_EQ(system.released, c.released) << c.name;
    EXPECT_EQ(system.openContexts, 0) << c.name;

    // A second scripted system starts with empty logs, so the two calls cannot affect each other's
    // checks.
    ScriptedIconSystem again;
    c.script(again);
    EXPECT_FALSE(loadDefaultWindowIcon(again).has_value()) << c.name;
  }
}

} // namespace
} // namespace palmora

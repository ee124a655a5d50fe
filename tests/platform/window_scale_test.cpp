// The desktop's scale factor from the X resource database, the physical size of a window, and
// the icon property made for the window manager.

#include "platform/window_scale.h"

#include <gtest/gtest.h>

#include "platform/x11_icon_property.h"

namespace palmora {
namespace {

TEST(WindowScale, ComesFromTheLastReadableXftDpiEntry) {
  struct Case {
    const char* resources;
    double scale;
  };
  const Case cases[] = {
      {"", 1.0},
      {"Xcursor.size:\t24\n", 1.0},
      {"Xft.dpi:\t144\n", 1.5},
      {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 1.25},
      {"Xft.dpi:  192", 2.0},      // no line end, spaces
      {"Xft.dpi:\t96.0\r\n", 1.0}, // a carriage return is no part of the value
      {"Xft.dpi:\tlarge\n", 1.0},
      {"Xft.dpi:\t144px\n", 1.0},
      {"Xft.dpi:\t0\n", 1.0},
      {"Xft.dpi:\t-96\n", 1.0},
      {"Xft.dpi:\t\n", 1.0},
      {"Xft.dpis:\t144\nMyXft.dpi:\t144\n", 1.0}, // other names
      {"Xft.dpi:\t96\nXft.dpi:\t144\n", 1.5},    // the last entry counts
      {"Xft.dpi:\t144\nXft.dpi:\tlarge\n", 1.0}, // ...even when it cannot be read
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(scaleFactorFromResources(c.resources), c.scale) << '"' << c.resources << '"';
}

TEST(WindowScale, PhysicalPixelsRoundHalvesAwayFromZero) {
  struct Case {
    double logical;
    double scale;
    int physical;
  };
  const Case cases[] = {
      {1280, 1.0, 1280}, {820, 1.0, 820},   {1280, 1.25, 1600}, {820, 1.25, 1025},
      {1280, 1.5, 1920}, {820, 1.5, 1230},  {801, 1.5, 1202},   {3, 1.5, 5},
      {0.5, 1.0, 1},     {-0.5, 1.0, -1},   {799.4, 1.0, 799},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toPhysicalPixels(c.logical, c.scale), c.physical) << c.logical << " at " << c.scale;
}

TEST(NetWmIconProperty, IsTheSizeThenOneArgbPixelPerItemRowByRow) {
  // Opaque red, then half-transparent (not premultiplied) teal.
  RgbaImage icon{2, 1, {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x80, 0x90, 0x7F}};
  EXPECT_EQ(netWmIconProperty(icon), (std::vector<long>{2, 1, 0xFFFF0000L, 0x7F008090L}));
  RgbaImage column{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(netWmIconProperty(column), (std::vector<long>{1, 2, 0x04010203L, 0x08050607L}));
  RgbaImage truncated{2, 2, {1, 2, 3, 4}};
  EXPECT_TRUE(netWmIconProperty(truncated).empty()) << "a short pixel buffer gives no icon";
}

} // namespace
} // namespace palmora

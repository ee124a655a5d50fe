/*
 * Turns an RGBA image into _NET_WM_ICON items: width, height, then each pixel as A<<24 | R<<16 |
 * G<<8 | B, so R 0x10, G 0x20, B 0x30, A 0xFF gives 0xFF102030. An empty image, or one whose byte
 * count is not width × height × 4, gives an empty vector.
 */
#include "platform/x11_icon_property.h"

namespace palmora {

std::vector<long> netWmIconProperty(const RgbaImage& icon) {
  const std::size_t pixels = static_cast<std::size_t>(icon.width) * icon.height;
  if (pixels == 0 || icon.rgba.size() != pixels * 4)
    return {};
  std::vector<long> property;
  property.reserve(pixels + 2);
  property.push_back(static_cast<long>(icon.width));
  property.push_back(static_cast<long>(icon.height));
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &icon.rgba[i * 4];
    const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                               (static_cast<unsigned long>(p[1]) << 8) | p[2];
    property.push_back(static_cast<long>(argb));
  }
  return property;
}

} // namespace palmora

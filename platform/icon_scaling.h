#pragma once
// Resizes a decoded icon image to the size the system asks for: area averaging when shrinking,
// bilinear when enlarging, colour weighted by alpha so transparent pixels leave no fringe.

#include <cstdint>

#include "platform/icon_bitmap.h"

namespace palmora {

// `image` has at least one pixel; width and height are at least 1.
IconBitmap scaleIconBitmap(const IconBitmap& image, std::uint32_t width, std::uint32_t height);

} // namespace palmora

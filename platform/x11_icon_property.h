#pragma once
// The window icon in the form of the _NET_WM_ICON property: width, height, then one ARGB pixel
// per item, rows top to bottom, each in a C `long` as Xlib's 32-bit properties are passed.

#include <vector>

#include "definition/window_icon.h"

namespace palmora {

std::vector<long> netWmIconProperty(const RgbaImage& icon);

} // namespace palmora

#pragma once
// The default window icon: the executable's application icon at the system's large-icon size,
// turned into plain RGBA pixels while the definition is built.

#include <cstdint>
#include <optional>
#include <vector>

#include "definition/window_icon.h"
#include "platform/icon_system.h"
#include "support/result.h"

namespace palmora {

// The icon made from the executable's own icon resource, or nothing when it cannot be made.
std::optional<RgbaImage> loadDefaultWindowIcon();
std::optional<RgbaImage> loadDefaultWindowIcon(IconSystem& system);

// As above with the reason of a failure: the error's message is its text, its kind the HRESULT
// as "0x" and eight hex digits.
Result<RgbaImage> makeDefaultWindowIcon(IconSystem& system);

// The bitmap as width × height 32-bit pixels, rows top to bottom.
Result<std::vector<std::uint8_t>> readBitmapPixels(IconSystem& system, BitmapHandle bitmap,
                                                   std::uint32_t width, std::uint32_t height);

} // namespace palmora

#pragma once
// Decodes one image of an icon file: a PNG stream, or a device-independent bitmap (colour rows
// followed by the transparency mask) of 1, 4, 8, 24 or 32 bits per pixel.

#include <cstdint>
#include <span>

#include "platform/icon_bitmap.h"
#include "support/result.h"

namespace palmora {

// The largest side accepted; icons are at most 256 pixels, so anything far larger is refused
// rather than allocated.
inline constexpr std::uint32_t kMaxIconImageSide = 1024;

Result<IconBitmap> decodeIconImage(std::span<const std::uint8_t> image);

} // namespace palmora

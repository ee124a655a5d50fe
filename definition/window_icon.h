#pragma once
// The default window icon: an RGBA image made at start from the executable's icon.

#include <cstdint>
#include <vector>

namespace palmora {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace palmora

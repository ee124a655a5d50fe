/*
 * Loads the executable's application icon through IconSystem at the system icon size and reads its
 * colour bitmap as top-down 32-bit pixels. When the colour has no alpha, it fills alpha from the
 * mask, then swaps blue and red to give RGBA. Each failing system call becomes an Error whose kind
 * is the HRESULT text. IconHandles releases the icon and its bitmaps on every return after the
 * icon is loaded, and loadDefaultWindowIcon drops the error and yields nothing.
 */
#include "definition/default_window_icon.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/embedded_icon_system.h"
#include "platform/icon_bitmap.h"

namespace palmora {
namespace {

constexpr std::uint32_t kNotSupported = 0x80070032; // ERROR_NOT_SUPPORTED as an HRESULT
constexpr std::uint32_t kUnspecifiedFailure = 0x80004005;

std::string hresultText(std::uint32_t hresult) {
  // Eleven bytes hold 0x, eight hex digits and the terminating null.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", hresult);
  return text;
}

// The last system error as an HRESULT; a failure without one is an unspecified failure.
std::uint32_t lastErrorHresult(IconSystem& system) {
  const std::uint32_t code = system.lastError();
  if (code == 0)
    return kUnspecifiedFailure;
  // A code with the top bit set is already an HRESULT; any other keeps its low 16 bits under
  // 0x80070000, so code 5 becomes 0x80070005.
  if ((code & 0x80000000u) != 0)
    return code;
  return (code & 0xFFFF) | 0x80070000u;
}

Error failure(std::string message, std::uint32_t hresult) {
  return makeError(std::move(message), hresultText(hresult));
}

int metricOrDefault(int value) {
  // A zero or negative metric falls back to 32 pixels.
  return value < 1 ? 32 : value;
}

// Releases the icon's handles however the conversion ends.
class IconHandles {
public:
  IconHandles(IconSystem& system, IconHandle icon) : system_(system), icon_(icon) {}
  IconHandles(const IconHandles&) = delete;
  IconHandles& operator=(const IconHandles&) = delete;
  // info stays value-initialised until GetIconInfo succeeds. The bitmaps are deleted only when
  // isUsableHandle accepts them, while the icon is destroyed in every case.
  ~IconHandles() {
    if (isUsableHandle(info.colour))
      system_.deleteBitmap(info.colour);
    if (isUsableHandle(info.mask))
      system_.deleteBitmap(info.mask);
    system_.destroyIcon(icon_);
  }

  IconInfo info{};

private:
  IconSystem& system_;
  IconHandle icon_;
};

} // namespace

Result<std::vector<std::uint8_t>> readBitmapPixels(IconSystem& system, BitmapHandle bitmap,
                                                   std::uint32_t width, std::uint32_t height) {
  // The size is computed in size_t so width × height × 4 cannot wrap in 32 bits; 32 × 32 gives
  // 4096 bytes.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
  BitmapInfoHeader layout;
  layout.size = kBitmapInfoHeaderSize;
  layout.width = static_cast<std::int32_t>(width);
  layout.height = -static_cast<std::int32_t>(height); // rows top to bottom
  layout.planes = 1;
  layout.bitCount = 32;
  layout.compression = kUncompressedRgb;
  const DeviceContext context = system.createScreenCompatibleContext();
  const int copied = system.copyBitmapRows(context, bitmap, 0, height, pixels, layout);
  // The outcome is kept rather than returned so the device context is deleted on both the success
  // and the failure path.
  Result<std::vector<std::uint8_t>> result = std::move(pixels);
  if (copied < 0 || static_cast<std::uint32_t>(copied) != height)
    result = failure("GetDIBits copied " + std::to_string(copied) + " of " + std::to_string(height) +
                         " scan lines",
                     lastErrorHresult(system));
  system.deleteContext(context);
  return result;
}

Result<RgbaImage> makeDefaultWindowIcon(IconSystem& system) {
  const int width = metricOrDefault(system.systemMetric(SystemMetric::IconWidth));
  const int height = metricOrDefault(system.systemMetric(SystemMetric::IconHeight));

  const ModuleHandle module = system.executableModule();
  if (static_cast<std::uint64_t>(module) == 0)
    return failure("GetModuleHandleW failed", lastErrorHresult(system));
  const IconHandle icon = system.loadIcon(module, kApplicationIconResource, width, height);
  if (!isUsableHandle(icon))
    return failure("LoadImageW failed", lastErrorHresult(system));

  IconHandles handles(system, icon);
  // This is called after handles exists but before info is copied into it, so a return here
  // destroys only the icon.
  std::optional<IconInfo> info = system.iconInfo(icon);
  if (!info)
    return failure("GetIconInfo failed", lastErrorHresult(system));
  handles.info = *info;
  if (!isUsableHandle(info->colour))
    return failure("monochrome icons are not supported", kNotSupported);

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  Result<std::vector<std::uint8_t>> colour = readBitmapPixels(system, info->colour, w, h);
  if (!colour)
    return colour.error();
  std::vector<std::uint8_t>& pixels = *colour;

  // An image without any alpha of its own takes its transparency from the mask.
  if (!anyAlpha(pixels)) {
    Result<std::vector<std::uint8_t>> mask = readBitmapPixels(system, info->mask, w, h);
    if (!mask)
      return mask.error();
    // Both buffers are w × h × 4 bytes. A mask pixel whose first byte is 0 makes the colour pixel
    // opaque (alpha 255); any other value makes it fully transparent.
    const std::size_t count = std::min(pixels.size(), mask->size()) / 4;
    for (std::size_t i = 0; i < count; ++i)
      pixels[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }

  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
    std::swap(pixels[i], pixels[i + 2]); // blue, green, red, alpha → red, green, blue, alpha

  return RgbaImage{w, h, std::move(pixels)};
}

std::optional<RgbaImage> loadDefaultWindowIcon(IconSystem& system) {
  Result<RgbaImage> icon = makeDefaultWindowIcon(system);
  if (!icon)
    return std::nullopt; // a window without this icon is no failure of the start
  return std::move(icon).value();
}

std::optional<RgbaImage> loadDefaultWindowIcon() {
  EmbeddedIconSystem system(executableIconResources());
  return loadDefaultWindowIcon(system);
}

} // namespace palmora

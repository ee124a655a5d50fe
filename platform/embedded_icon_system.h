#pragma once
// The icon operations over icon files built into the executable: loading an icon picks the best
// image of the file, decodes and scales it, and the icon's bitmaps read back as 32-bit pixels
// the way the system hands them out (colour as blue, green, red, alpha; the mask black where
// the icon is opaque and white where it is transparent).

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "platform/icon_bitmap.h"
#include "platform/icon_system.h"

namespace palmora {

// Icon group number → the bytes of its icon file, which outlive the system using them.
using IconResources = std::map<std::uint16_t, std::span<const std::uint8_t>>;

// The executable's own icon resources: the application icon under its group number.
IconResources executableIconResources();

class EmbeddedIconSystem final : public IconSystem {
public:
  // The large-icon size of a display at the standard density is 32 × 32.
  explicit EmbeddedIconSystem(IconResources resources, int iconWidth = 32, int iconHeight = 32);

  int systemMetric(SystemMetric metric) override;
  ModuleHandle executableModule() override;
  IconHandle loadIcon(ModuleHandle module, std::uint16_t resource, int width, int height) override;
  std::optional<IconInfo> iconInfo(IconHandle icon) override;
  DeviceContext createScreenCompatibleContext() override;
  int copyBitmapRows(DeviceContext context, BitmapHandle bitmap, std::uint32_t firstRow, std::uint32_t rows,
                     std::span<std::uint8_t> pixels, const BitmapInfoHeader& layout) override;
  void deleteContext(DeviceContext context) override;
  std::uint32_t lastError() override;
  void deleteBitmap(BitmapHandle bitmap) override;
  void destroyIcon(IconHandle icon) override;

  // Icons, bitmaps and contexts handed out and not yet released.
  std::size_t liveObjects() const;

private:
  struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // 32-bit, rows top to bottom
  };

  std::uint64_t nextHandle();
  void fail(std::uint32_t error);

  IconResources resources_;
  int iconWidth_;
  int iconHeight_;
  std::uint32_t lastError_ = 0;
  std::uint64_t handles_ = 0;
  std::map<std::uint64_t, IconBitmap> icons_;
  std::map<std::uint64_t, Bitmap> bitmaps_;
  std::set<std::uint64_t> contexts_;
};

} // namespace palmora

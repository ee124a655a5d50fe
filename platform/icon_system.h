#pragma once
// The system's icon and bitmap operations, as the default window icon is made from the
// executable's icon resource. Each call stands for one Windows call (named beside it); handles
// are the system's, 0 is the null handle and kInvalidHandleValue the invalid-handle value.

#include <cstdint>
#include <optional>
#include <span>

namespace palmora {

enum class ModuleHandle : std::uint64_t {};
enum class IconHandle : std::uint64_t {};
enum class BitmapHandle : std::uint64_t {};
enum class DeviceContext : std::uint64_t {};

inline constexpr std::uint64_t kInvalidHandleValue = ~std::uint64_t{0};

// Neither null nor the invalid-handle value.
template <class Handle> constexpr bool isUsableHandle(Handle handle) {
  const auto value = static_cast<std::uint64_t>(handle);
  return value != 0 && value != kInvalidHandleValue;
}

// The number of the application icon's group resource (IDI_APPLICATION).
inline constexpr std::uint16_t kApplicationIconResource = 32512;

enum class SystemMetric {
  IconWidth,  // SM_CXICON
  IconHeight, // SM_CYICON
};

struct IconInfo {
  BitmapHandle mask{};
  BitmapHandle colour{}; // null for a monochrome icon
};

// BITMAPINFOHEADER: the pixel layout a bitmap read asks for.
struct BitmapInfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0; // negative: rows top to bottom
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;

  friend bool operator==(const BitmapInfoHeader&, const BitmapInfoHeader&) = default;
};

inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
inline constexpr std::uint32_t kUncompressedRgb = 0; // BI_RGB

class IconSystem {
public:
  virtual ~IconSystem() = default;

  virtual int systemMetric(SystemMetric metric) = 0; // GetSystemMetrics
  virtual ModuleHandle executableModule() = 0;       // GetModuleHandleW(NULL)
  virtual IconHandle loadIcon(ModuleHandle module, std::uint16_t resource, int width, int height) = 0;
  // LoadImageW(IMAGE_ICON, no flags)
  virtual std::optional<IconInfo> iconInfo(IconHandle icon) = 0; // GetIconInfo
  virtual DeviceContext createScreenCompatibleContext() = 0;     // CreateCompatibleDC(NULL)
  // GetDIBits(DIB_RGB_COLORS): the number of rows copied into `pixels`.
  virtual int copyBitmapRows(DeviceContext context, BitmapHandle bitmap, std::uint32_t firstRow,
                             std::uint32_t rows, std::span<std::uint8_t> pixels,
                             const BitmapInfoHeader& layout) = 0;
  virtual void deleteContext(DeviceContext context) = 0; // DeleteDC
  virtual std::uint32_t lastError() = 0;                 // GetLastError
  virtual void deleteBitmap(BitmapHandle bitmap) = 0;    // DeleteObject
  virtual void destroyIcon(IconHandle icon) = 0;         // DestroyIcon
};

} // namespace palmora

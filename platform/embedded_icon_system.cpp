/*
 * Serves the icon system's calls from icon files held in memory. Icons, bitmaps and device
 * contexts all take their numbers from one counter, and each stays in its own map or set until the
 * matching delete or destroy call removes it; liveObjects counts what remains. loadIcon reads the
 * file's directory, picks an entry, decodes it, and scales it when its size differs from the one
 * asked for. iconInfo turns that image into a colour bitmap and a mask bitmap, which
 * copyBitmapRows reads back through a context from createScreenCompatibleContext. A failure
 * records an error code for lastError and returns an empty handle, nothing or zero.
 */
#include "platform/embedded_icon_system.h"

#include <algorithm>
#include <cstdlib>

#include "platform/embedded_icon_resource.h"
#include "platform/icon_directory.h"
#include "platform/icon_image_decoder.h"
#include "platform/icon_scaling.h"

namespace palmora {
namespace {

// The system's error codes for what can go wrong here.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorResourceNameNotFound = 1814;

// The only module handle loadIcon accepts; executableModule hands out this same value.
constexpr ModuleHandle kExecutableModule{0x400000};

} // namespace

IconResources executableIconResources() {
  return {{kApplicationIconResource, embeddedApplicationIcon()}};
}

EmbeddedIconSystem::EmbeddedIconSystem(IconResources resources, int iconWidth, int iconHeight)
    : resources_(std::move(resources)), iconWidth_(iconWidth), iconHeight_(iconHeight) {}

// Pre-increments one counter shared by icons, bitmaps and contexts, so the first handle is 1 and
// no two objects of any kind get the same number.
std::uint64_t EmbeddedIconSystem::nextHandle() {
  return ++handles_;
}

// Nothing clears the code on success, so lastError tells only of the latest failure.
void EmbeddedIconSystem::fail(std::uint32_t error) {
  lastError_ = error;
}

// Any metric other than IconWidth reports the height.
int EmbeddedIconSystem::systemMetric(SystemMetric metric) {
  return metric == SystemMetric::IconWidth ? iconWidth_ : iconHeight_;
}

ModuleHandle EmbeddedIconSystem::executableModule() {
  return kExecutableModule;
}

IconHandle EmbeddedIconSystem::loadIcon(ModuleHandle module, std::uint16_t resource, int width, int height) {
  if (module != kExecutableModule) {
    fail(kErrorInvalidHandle);
    return IconHandle{};
  }
  // The lower bounds are tested first, so a negative size is rejected before the casts could wrap
  // it to a huge unsigned value; each side must lie in 1..kMaxIconImageSide.
  if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > kMaxIconImageSide ||
      static_cast<std::uint32_t>(height) > kMaxIconImageSide) {
    fail(kErrorInvalidParameter);
    return IconHandle{};
  }
  const auto found = resources_.find(resource);
  if (found == resources_.end()) {
    fail(kErrorResourceNameNotFound);
    return IconHandle{};
  }
  const std::span<const std::uint8_t> file = found->second;
  Result<std::vector<IconDirectoryEntry>> entries = readIconDirectory(file);
  if (!entries) {
    fail(kErrorInvalidData);
    return IconHandle{};
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const IconDirectoryEntry& entry = (*entries)[pickIconEntry(*entries, w, h)];
  Result<IconBitmap> image = decodeIconImage(iconImageBytes(file, entry));
  if (!image) {
    fail(kErrorInvalidData);
    return IconHandle{};
  }
  const std::uint64_t handle = nextHandle();
  // An image already of the asked size is moved in as it is; any other is scaled, so a 48 × 48
  // entry asked for at 32 × 32 is stored as 32 × 32.
  icons_.emplace(handle,
                 image->width == w && image->height == h ? std::move(*image) : scaleIconBitmap(*image, w, h));
  return IconHandle{handle};
}

std::optional<IconInfo> EmbeddedIconSystem::iconInfo(IconHandle icon) {
  const auto found = icons_.find(static_cast<std::uint64_t>(icon));
  if (found == icons_.end()) {
    fail(kErrorInvalidHandle);
    return std::nullopt;
  }
  const IconBitmap& image = found->second;
  Bitmap colour{image.width, image.height, image.bgra};
  // The mask starts all zero and the same size as the colour bitmap.
  Bitmap mask{image.width, image.height, std::vector<std::uint8_t>(image.bgra.size(), 0)};
  // Each nonzero mask byte, one per pixel, sets that pixel's blue, green and red to 0xff and
  // leaves its alpha 0: mask byte 5 fills bytes 20 to 22.
  for (std::size_t i = 0; i < image.mask.size(); ++i)
    if (image.mask[i] != 0)
      std::fill_n(mask.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, std::uint8_t{0xff});
  // Like the system, every call hands out new bitmaps that the caller deletes.
  IconInfo info;
  // The mask takes its handle first, so within one call the colour's handle is one greater.
  info.mask = BitmapHandle{nextHandle()};
  bitmaps_.emplace(static_cast<std::uint64_t>(info.mask), std::move(mask));
  info.colour = BitmapHandle{nextHandle()};
  bitmaps_.emplace(static_cast<std::uint64_t>(info.colour), std::move(colour));
  return info;
}

DeviceContext EmbeddedIconSystem::createScreenCompatibleContext() {
  const std::uint64_t handle = nextHandle();
  contexts_.insert(handle);
  return DeviceContext{handle};
}

int EmbeddedIconSystem::copyBitmapRows(DeviceContext context, BitmapHandle bitmap, std::uint32_t firstRow,
                                       std::uint32_t rows, std::span<std::uint8_t> pixels,
                                       const BitmapInfoHeader& layout) {
  const auto found = bitmaps_.find(static_cast<std::uint64_t>(bitmap));
  if (!contexts_.contains(static_cast<std::uint64_t>(context)) || found == bitmaps_.end()) {
    fail(kErrorInvalidHandle);
    return 0;
  }
  const Bitmap& source = found->second;
  // Only the layout the icon conversion asks for is served: 32 bits per pixel, uncompressed, the
  // bitmap's own size.
  if (layout.size != kBitmapInfoHeaderSize || layout.planes != 1 || layout.bitCount != 32 ||
      layout.compression != kUncompressedRgb || layout.width != static_cast<std::int64_t>(source.width) ||
      std::abs(static_cast<std::int64_t>(layout.height)) != static_cast<std::int64_t>(source.height)) {
    fail(kErrorInvalidParameter);
    return 0;
  }
  // A 32-row bitmap asked for 10 rows from row 28 copies 4; from row 40 it copies none and returns
  // 0 without setting an error.
  const std::uint32_t copied = firstRow >= source.height ? 0 : std::min(rows, source.height - firstRow);
  const std::size_t rowBytes = std::size_t{source.width} * 4;
  // The buffer must hold every row that will be copied, at 4 bytes a pixel: 128 bytes a row for a
  // 32-wide bitmap.
  if (pixels.size() < copied * rowBytes) {
    fail(kErrorInsufficientBuffer);
    return 0;
  }
  const bool topDown = layout.height < 0;
  for (std::uint32_t r = 0; r < copied; ++r) {
    // Rows are counted from the top for a top-down layout, from the bottom otherwise.
    const std::uint32_t line = topDown ? firstRow + r : source.height - 1 - (firstRow + r);
    std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(line * rowBytes), rowBytes,
                pixels.begin() + static_cast<std::ptrdiff_t>(r * rowBytes));
  }
  return static_cast<int>(copied);
}

// Erasing an unknown or already deleted handle does nothing; the same holds for bitmaps and icons
// below.
void EmbeddedIconSystem::deleteContext(DeviceContext context) {
  contexts_.erase(static_cast<std::uint64_t>(context));
}

std::uint32_t EmbeddedIconSystem::lastError() {
  return lastError_;
}

void EmbeddedIconSystem::deleteBitmap(BitmapHandle bitmap) {
  bitmaps_.erase(static_cast<std::uint64_t>(bitmap));
}

void EmbeddedIconSystem::destroyIcon(IconHandle icon) {
  icons_.erase(static_cast<std::uint64_t>(icon));
}

std::size_t EmbeddedIconSystem::liveObjects() const {
  return icons_.size() + bitmaps_.size() + contexts_.size();
}

} // namespace palmora

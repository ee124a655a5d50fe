/*
 * Turns the bytes of one icon image into an IconBitmap of top-down BGRA pixels plus a per-pixel
 * transparency mask. Images that start with the PNG signature are read through libpng's simplified
 * API. All other images are parsed as a bitmap info header followed by an optional palette,
 * bottom-up colour rows and a one-bit mask. Both paths refuse a zero side, or a side above
 * kMaxIconImageSide, before allocating pixels.
 */
#include "platform/icon_image_decoder.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <string>

#include "support/little_endian.h"

namespace palmora {
namespace {

constexpr std::uint32_t kUncompressedRgb = 0; // BI_RGB
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isPng(std::span<const std::uint8_t> image) {
  return image.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin());
}

Result<IconBitmap> decodePng(std::span<const std::uint8_t> image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // png.message holds libpng's reason for the failure.
  if (!png_image_begin_read_from_memory(&png, image.data(), image.size()))
    return makeError(std::string("icon image is not a valid PNG: ") + png.message);
  // The size is checked before the pixel buffer is allocated, and the read state is freed on this
  // early return.
  if (png.width == 0 || png.height == 0 || png.width > kMaxIconImageSide || png.height > kMaxIconImageSide) {
    png_image_free(&png);
    return makeError("icon image of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                     " pixels is out of range");
  }
  // Requesting BGRA makes libpng convert any stored layout into IconBitmap's byte order, so
  // PNG_IMAGE_SIZE comes to width x height x 4.
  png.format = PNG_FORMAT_BGRA;
  IconBitmap bitmap;
  bitmap.width = png.width;
  bitmap.height = png.height;
  bitmap.bgra.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 lets libpng use the natural, unpadded stride.
  if (!png_image_finish_read(&png, nullptr, bitmap.bgra.data(), 0, nullptr))
    return makeError(std::string("icon image is not a valid PNG: ") + png.message);
  bitmap.mask.resize(std::size_t{bitmap.width} * bitmap.height);
  // A PNG has no separate mask, so pixels with alpha 0 are marked 1 and every other pixel is
  // marked 0.
  for (std::size_t i = 0; i < bitmap.mask.size(); ++i)
    bitmap.mask[i] = bitmap.bgra[i * 4 + 3] == 0 ? 1 : 0;
  return bitmap;
}

std::size_t rowStride(std::uint32_t width, std::uint32_t bitCount) {
  // Rows are padded to whole 32-bit words. A 20-pixel row at 4 bits is 80 bits, rounded up to 96
  // bits or 12 bytes; at 1 bit it is 20 bits, padded to 4 bytes.
  return (std::size_t{width} * bitCount + 31) / 32 * 4;
}

// Bits of one pixel in a packed row, most significant first.
std::uint32_t packedIndex(const std::uint8_t* row, std::uint32_t x, std::uint32_t bitCount) {
  const std::size_t bit = std::size_t{x} * bitCount;
  // For a 4-bit pixel at x = 3, bit is 12, so byte 1 is read with shift 8 - 4 - 4 = 0, which gives
  // its low nibble; x = 2 gives the high nibble with shift 4. This relies on bitCount dividing 8,
  // as 1, 4 and 8 do.
  const std::uint32_t shift = 8 - bitCount - static_cast<std::uint32_t>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
}

Result<IconBitmap> decodeDib(std::span<const std::uint8_t> image) {
  constexpr std::size_t kInfoHeaderSize = 40;
  if (image.size() < kInfoHeaderSize)
    return makeError("icon image is too short for its bitmap header");
  const std::uint32_t headerSize = readLittleEndian(image, 0, 4);
  const auto width = static_cast<std::int32_t>(readLittleEndian(image, 4, 4));
  const auto doubledHeight = static_cast<std::int32_t>(readLittleEndian(image, 8, 4));
  const std::uint32_t planes = readLittleEndian(image, 12, 2);
  const std::uint32_t bitCount = readLittleEndian(image, 14, 2);
  const std::uint32_t compression = readLittleEndian(image, 16, 4);
  const std::uint32_t coloursUsed = readLittleEndian(image, 32, 4);
  // The header may be longer than 40 bytes; the palette starts right after whatever size the
  // header declares.
  if (headerSize < kInfoHeaderSize || headerSize > image.size())
    return makeError("icon image has a bitmap header of unknown size");
  // The height counts the colour rows and the mask rows together.
  if (width <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0 ||
      static_cast<std::uint32_t>(width) > kMaxIconImageSide ||
      static_cast<std::uint32_t>(doubledHeight / 2) > kMaxIconImageSide)
    return makeError("icon image has an out-of-range size");
  if (planes != 1)
    return makeError("icon image has " + std::to_string(planes) + " colour planes instead of one");
  if (compression != kUncompressedRgb ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32))
    return makeError("icon image of " + std::to_string(bitCount) + " bits per pixel (compression " +
                     std::to_string(compression) + ") is not supported");

  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(doubledHeight / 2);
  // A colour count of 0 means the full palette for the bit depth, for example 16 entries at 4
  // bits; 24-bit and 32-bit images have no palette.
  const std::size_t paletteSize = bitCount > 8       ? 0
                                  : coloursUsed != 0 ? coloursUsed
                                                     : (std::size_t{1} << bitCount);
  // A declared count above 2^bitCount is refused. For deeper images the bound is 1, which their
  // palette size of 0 always meets.
  if (paletteSize > (std::size_t{1} << (bitCount > 8 ? 0 : bitCount)))
    return makeError("icon image has a palette larger than its pixels can address");
  const std::size_t paletteAt = headerSize;
  const std::size_t colourAt = paletteAt + paletteSize * 4;
  const std::size_t colourStride = rowStride(w, bitCount);
  const std::size_t maskAt = colourAt + colourStride * h;
  const std::size_t maskStride = rowStride(w, 1);
  // Every offset below is derived from these sizes, so this single check covers all later reads.
  // For example, 16 x 16 at 8 bits with a full palette puts the colour rows at 40 + 1024, adds 16
  // rows of 16 bytes and 16 mask rows of 4 bytes, and needs 1384 bytes.
  if (maskAt + maskStride * h > image.size())
    return makeError("icon image is shorter than its pixels");

  IconBitmap bitmap = IconBitmap::ofSize(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t stored = h - 1 - y; // rows are stored bottom to top
    const std::uint8_t* colourRow = image.data() + colourAt + colourStride * stored;
    const std::uint8_t* maskRow = image.data() + maskAt + maskStride * stored;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* out = &bitmap.bgra[(std::size_t{y} * w + x) * 4];
      if (bitCount == 32) {
        // 32-bit rows already hold blue, green, red and alpha in IconBitmap's order.
        std::copy_n(colourRow + std::size_t{x} * 4, 4, out);
      } else if (bitCount == 24) {
        std::copy_n(colourRow + std::size_t{x} * 3, 3, out);
        // 24-bit and palette images carry no alpha, so it stays 0, which anyAlpha later treats as
        // an image without alpha.
        out[3] = 0;
      } else {
        const std::uint32_t index = packedIndex(colourRow, x, bitCount);
        // A declared palette smaller than the bit depth allows can leave stored indices pointing
        // past its end; such an index fails the whole image.
        if (index >= paletteSize)
          return makeError("icon image refers to a colour outside its palette");
        // Palette entries are blue, green, red and one more byte; only the first three are copied.
        std::copy_n(image.data() + paletteAt + std::size_t{index} * 4, 3, out);
        out[3] = 0;
      }
      // The mask always has one bit per pixel and is read with the same packed reader as the
      // colour indices.
      bitmap.mask[std::size_t{y} * w + x] = static_cast<std::uint8_t>(packedIndex(maskRow, x, 1));
    }
  }
  return bitmap;
}

} // namespace

Result<IconBitmap> decodeIconImage(std::span<const std::uint8_t> image) {
  // Only the signature decides the format; everything else, truncated data included, is left to
  // the bitmap checks.
  return isPng(image) ? decodePng(image) : decodeDib(image);
}

} // namespace palmora

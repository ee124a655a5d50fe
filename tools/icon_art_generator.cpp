// Draws the Palmora mark (a white "P" on a rounded square in ledger green) and writes the
// committed icon files: icons/32x32.png, icons/128x128.png, icons/128x128@2x.png and
// icons/icon.ico (16, 24, 32, 48, 64 and 256 px, each entry stored as PNG).
// Run by hand when the artwork changes:  palmora_icon_art <repository>/icons

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A position in the unit square: x grows rightwards and y grows downwards, matching pixel rows.
struct Point {
  double x;
  double y;
};

// Signed distances in the unit square (negative inside).
double roundedSquare(Point p, double margin, double radius) {
  // Half-width of the square before its corners are rounded. With margin 1/32 and radius 0.2 it is
  // 0.26875, so the rounded edge lies at 0.5 ± 0.46875.
  const double half = 0.5 - margin - radius;
  const double dx = std::abs(p.x - 0.5) - half;
  const double dy = std::abs(p.y - 0.5) - half;
  const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  // Outside the corner box it is the Euclidean distance to it, and inside it is the negative
  // distance to the nearest edge. Subtracting radius grows the square outward and rounds its
  // corners.
  return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

double box(Point p, double left, double top, double right, double bottom) {
  // The same signed distance as above, for an axis-aligned rectangle with no rounding.
  const double dx = std::max(left - p.x, p.x - right);
  const double dy = std::max(top - p.y, p.y - bottom);
  const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  return outside + std::min(std::max(dx, dy), 0.0);
}

// A horizontal segment from x0 to x1 at height y, widened by radius.
double stadium(Point p, double x0, double x1, double y, double radius) {
  // Clamping finds the nearest point on the segment, so the shape has round ends.
  const double cx = std::clamp(p.x, x0, x1);
  return std::hypot(p.x - cx, p.y - y) - radius;
}

double letterP(Point p) {
  constexpr double stemLeft = 0.30, stemRight = 0.43, top = 0.22, bottom = 0.79;
  constexpr double bowlY = 0.39, bowlOuter = 0.17, bowlInner = 0.072;
  const double stem = box(p, stemLeft, top, stemRight, bottom);
  // Keeps points inside the outer stadium that are not inside the inner one, which leaves a ring
  // of thickness 0.17 - 0.072.
  const double bowlRing =
      std::max(stadium(p, 0.37, 0.53, bowlY, bowlOuter), -stadium(p, 0.37, 0.53, bowlY, bowlInner));
  // Cuts away the ring's part left of the stem's left edge, so the bowl starts at the stem.
  const double bowl = std::max(bowlRing, stemLeft - p.x);
  return std::min(stem, bowl);
}

struct Rgb {
  double r, g, b;
};

// Blends linearly, where t = 0 gives a and t = 1 gives b, with each channel in 0..1.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Straight-alpha RGBA pixels of the mark at `size` px, each pixel supersampled.
Bytes drawMark(int size) {
  constexpr Rgb kTop{0.184, 0.624, 0.404};    // ledger green, lit
  constexpr Rgb kBottom{0.094, 0.431, 0.275}; // ledger green, shaded
  constexpr Rgb kWhite{1.0, 1.0, 1.0};
  // Icons of 24 px and smaller fill the whole canvas, while larger ones keep a 1/32 border.
  const double margin = size <= 24 ? 0.0 : 1.0 / 32.0;
  // Small sizes use an 8×8 grid of samples (64 per pixel) to smooth edges that span few pixels,
  // while larger sizes use 4×4.
  const int samples = size <= 32 ? 8 : 4;
  Bytes rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double background = 0, letter = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          // Each sample sits at the centre of its sub-cell: at size 32 with 8 samples, pixel 0
          // sub-sample 0 is at (0 + 0.0625) / 32.
          const Point p{(x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size};
          if (roundedSquare(p, margin, 0.2) <= 0) {
            background += 1;
            // Letter samples are counted only inside the square, so letter never exceeds
            // background.
            if (letterP(p) <= 0)
              letter += 1;
          }
        }
      }
      const double count = samples * samples;
      // Coverage of the rounded square becomes alpha, and the letter is white painted over the
      // square, not cut out of it.
      const double alpha = background / count;
      // Vertical gradient by the row's centre: row 0 of 32 gives 0.015625, which is nearly the lit
      // top colour.
      const double shade = (y + 0.5) / size;
      // The square's colour at this row is blended toward white by the share of covered samples
      // inside the letter. A pixel with no coverage gets white with alpha 0.
      const Rgb colour =
          background > 0 ? mix(mix(kTop, kBottom, shade), kWhite, letter / background) : kWhite;
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out[0] = static_cast<std::uint8_t>(std::lround(colour.r * 255));
      out[1] = static_cast<std::uint8_t>(std::lround(colour.g * 255));
      out[2] = static_cast<std::uint8_t>(std::lround(colour.b * 255));
      out[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

Bytes encodePng(const Bytes& rgba, int size) {
  // Zero-initialised because the simplified libpng API requires opaque and the other fields
  // cleared before writing.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t length = 0;
  // The first call passes no buffer and only reports the encoded length. The second call writes
  // into a buffer of that length.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG sizing failed: ") + image.message);
  Bytes png(length);
  if (!png_image_write_to_memory(&image, png.data(), &length, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
  png.resize(length);
  return png;
}

// Writes the value's low bytes first: putLe(out, 0x1234, 2) appends 0x34, then 0x12.
void putLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An icon file whose entries are the given PNG images, in order.
Bytes iconFile(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes out;
  putLe(out, 0, 2);
  putLe(out, 1, 2); // icon
  putLe(out, static_cast<std::uint32_t>(images.size()), 2);
  // The first image starts after the 6-byte header and a 16-byte directory record per image, so
  // six images begin at byte 102.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, png] : images) {
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size)); // 0 stands for 256
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0); // no palette
    out.push_back(0);
    putLe(out, 1, 2);  // planes
    putLe(out, 32, 2); // bits per pixel
    putLe(out, static_cast<std::uint32_t>(png.size()), 4);
    putLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // Images are appended in directory order, so each offset computed above points at its own PNG.
  for (const auto& image : images)
    out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Does not create folders; main creates the icons folder before the first write.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file)
    throw std::runtime_error("cannot write " + path.string());
}

Bytes markPng(int size) {
  return encodePng(drawMark(size), size);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: palmora_icon_art <icons folder>\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    writeFile(folder / "32x32.png", markPng(32));
    writeFile(folder / "128x128.png", markPng(128));
    // The @2x file for 128 px is drawn at 256 px.
    writeFile(folder / "128x128@2x.png", markPng(256));
    std::vector<std::pair<int, Bytes>> entries;
    for (int size : {16, 24, 32, 48, 64, 256})
      entries.emplace_back(size, markPng(size));
    writeFile(folder / "icon.ico", iconFile(entries));
  } catch (const std::exception& error) {
    std::cerr << "palmora_icon_art: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

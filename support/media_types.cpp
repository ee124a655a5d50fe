/*
 * Decides an asset's media type in three steps. Extensions in the deciding table win without
 * looking at the bytes. Otherwise the first content signature that matches is used, then the
 * fallback table, and text/html for an extension found in neither.
 */
#include "support/media_types.h"

#include <utility>

#include "support/ascii.h"
#include "support/content_sniffing.h"

namespace palmora {
namespace {

using ExtensionType = std::pair<std::string_view, std::string_view>;

constexpr ExtensionType kDecidingExtensions[] = {
    {"css", "text/css"},          {"less", "text/css"},
    {"sass", "text/css"},         {"styl", "text/css"},
    {"csv", "text/csv"},          {"html", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"json", "application/json"}, {"jsonld", "application/ld+json"},
    {"svg", "image/svg+xml"},     {"txt", "text/plain"},
};

constexpr ExtensionType kFallbackExtensions[] = {
    {"bin", "application/octet-stream"},
    {"ico", "image/vnd.microsoft.icon"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
};

constexpr std::string_view kDefaultType = "text/html";

} // namespace

std::string pathExtension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // The whole path is used when there is no dot, so `README` yields `readme`, which matches no
  // table entry.
  return lowerAscii(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

std::optional<std::string_view> mediaTypeForExtension(std::string_view extension) {
  for (const auto& [known, type] : kDecidingExtensions) {
    if (known == extension)
      return type;
  }
  return std::nullopt;
}

std::string_view fallbackMediaType(std::string_view extension) {
  for (const auto& [known, type] : kFallbackExtensions) {
    if (known == extension)
      return type;
  }
  return kDefaultType;
}

std::string_view mediaTypeFor(std::string_view path, std::span<const std::uint8_t> bytes) {
  const std::string extension = pathExtension(path);
  if (auto type = mediaTypeForExtension(extension))
    return *type;
  // Sniffing comes before the fallback table, so an `.ico` or `.bin` file whose bytes match a
  // signature takes the sniffed type.
  if (auto type = sniffMediaType(bytes))
    return *type;
  return fallbackMediaType(extension);
}

} // namespace palmora

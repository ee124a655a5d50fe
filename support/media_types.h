#pragma once
// The media type of a local asset: first its path's extension, then its content's
// signature, then a fallback by extension.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace palmora {

// The text after the last "." of the path (the whole path without one), ASCII lower case.
std::string pathExtension(std::string_view path);

// The type an extension decides before the content is looked at, if it is one of those.
std::optional<std::string_view> mediaTypeForExtension(std::string_view extension);

// The type of an extension whose content matched no signature.
std::string_view fallbackMediaType(std::string_view extension);

// The whole rule for a request path and the bytes served for it.
std::string_view mediaTypeFor(std::string_view path, std::span<const std::uint8_t> bytes);

} // namespace palmora

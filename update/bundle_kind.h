#pragma once
// The packaging kind of the running build. The packaging step writes a three-letter code
// into a marker text in the executable's read-only data; nothing else decides the kind.

#include <optional>
#include <string_view>

namespace palmora {

enum class BundleKind { Deb, Rpm, AppImage, Pacman, Msi, Nsis };

// The marker is this prefix followed by the three-letter code, 27 characters in all.
inline constexpr std::string_view kBundleMarkerPrefix = "__SHELL_BUNDLE_TYPE_VAR_";
inline constexpr std::size_t kBundleMarkerLength = 27;

// The kind a marker text names; none for an unknown code or a text of another length.
std::optional<BundleKind> bundleKindFromMarker(std::string_view marker);

// Reads this executable's marker.
std::optional<BundleKind> readBundleKind();

// The kind's name in endpoint addresses and platform keys; none for Pacman, which has no key.
std::optional<std::string_view> bundleName(BundleKind kind);

// The name filled into an endpoint address: the kind's name, else "unknown".
std::string_view bundleNameForUrl(std::optional<BundleKind> kind);

} // namespace palmora

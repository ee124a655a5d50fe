#include "update/bundle_kind.h"

#include <array>
#include <cstring>

namespace palmora {
namespace {

// Kept in the binary even though nothing refers to it by name, so the packaging step always
// finds it; read through a volatile pointer so the compiler cannot fold the built-in code.
[[gnu::used]] const char kBundleMarker[kBundleMarkerLength + 1] = "__SHELL_BUNDLE_TYPE_VAR_NSS";

struct BundleCode {
  std::string_view code;
  BundleKind kind;
  std::optional<std::string_view> name;
};

constexpr std::array<BundleCode, 6> kBundleCodes{{
    {"DEB", BundleKind::Deb, "deb"},
    {"RPM", BundleKind::Rpm, "rpm"},
    {"APP", BundleKind::AppImage, "appimage"},
    {"PAC", BundleKind::Pacman, std::nullopt},
    {"MSI", BundleKind::Msi, "msi"},
    {"NSS", BundleKind::Nsis, "nsis"},
}};

} // namespace

std::optional<BundleKind> bundleKindFromMarker(std::string_view marker) {
  if (marker.size() != kBundleMarkerLength || !marker.starts_with(kBundleMarkerPrefix))
    return std::nullopt;
  std::string_view code = marker.substr(kBundleMarkerPrefix.size());
  for (const BundleCode& entry : kBundleCodes) {
    if (entry.code == code)
      return entry.kind;
  }
  return std::nullopt;
}

std::optional<BundleKind> readBundleKind() {
  const volatile char* stored = kBundleMarker;
  char copy[kBundleMarkerLength + 1];
  std::size_t length = 0;
  // A patched marker may be shorter (ended early by a NUL); that counts as another length.
  while (length <= kBundleMarkerLength && stored[length] != '\0') {
    copy[length] = stored[length];
    ++length;
  }
  return bundleKindFromMarker(std::string_view(copy, length));
}

std::optional<std::string_view> bundleName(BundleKind kind) {
  for (const BundleCode& entry : kBundleCodes) {
    if (entry.kind == kind)
      return entry.name;
  }
  return std::nullopt;
}

std::string_view bundleNameForUrl(std::optional<BundleKind> kind) {
  if (!kind)
    return "unknown";
  return bundleName(*kind).value_or("unknown");
}

} // namespace palmora

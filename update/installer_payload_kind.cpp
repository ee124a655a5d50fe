#include "update/installer_payload_kind.h"

#include <algorithm>
#include <initializer_list>

namespace palmora {
namespace {

bool startsWith(std::span<const std::uint8_t> payload, std::initializer_list<std::uint8_t> prefix) {
  return payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), payload.begin());
}

} // namespace

std::optional<InstallerPayloadKind> installerPayloadKind(std::span<const std::uint8_t> payload) {
  // Local file header, empty archive, spanned-archive marker.
  for (std::uint8_t third : {0x03, 0x05, 0x07}) {
    if (startsWith(payload, {0x50, 0x4B, third, static_cast<std::uint8_t>(third + 1)}))
      return InstallerPayloadKind::Zip;
  }
  if (startsWith(payload, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return InstallerPayloadKind::Zip;
  // Any other "PK" of full signature length is a zip form this client does not take.
  if (payload.size() >= 4 && startsWith(payload, {0x50, 0x4B}))
    return std::nullopt;
  if (startsWith(payload, {0x4D, 0x5A}))
    return InstallerPayloadKind::Exe;
  if (startsWith(payload, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
    return InstallerPayloadKind::Msi;
  return std::nullopt;
}

} // namespace palmora

#pragma once
// What a downloaded release is, told by its leading bytes.

#include <cstdint>
#include <optional>
#include <span>

namespace palmora {

enum class InstallerPayloadKind { Zip, Exe, Msi };

// None when the bytes are no release this client can install.
std::optional<InstallerPayloadKind> installerPayloadKind(std::span<const std::uint8_t> payload);

} // namespace palmora

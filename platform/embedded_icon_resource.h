#pragma once
// The executable's application icon (icons/icon.ico), built into the executable as its icon
// group resource is on Windows.

#include <cstdint>
#include <span>

namespace palmora {

// The icon file's bytes, read-only for the life of the process.
std::span<const std::uint8_t> embeddedApplicationIcon();

} // namespace palmora

#pragma once
// Bytes from the system's cryptographic random source.

#include <cstdint>
#include <span>

namespace palmora {

// Fills `bytes` completely; a failing random source is fatal.
void fillSystemRandom(std::span<std::uint8_t> bytes);

} // namespace palmora

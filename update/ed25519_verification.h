#pragma once
// Ed25519 signature verification (RFC 8032) for release signatures.

#include <cstdint>
#include <span>

namespace palmora {

// True only for a valid signature whose S is below the group order, by a key that decodes to
// a curve point and is not the neutral point.
bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 32> publicKey);

} // namespace palmora

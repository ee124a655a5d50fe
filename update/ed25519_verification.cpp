#include "update/ed25519_verification.h"

// libsodium does the curve work (it is also what the minisign tool uses). Its verifier already
// refuses S >= L, non-canonical and small-order keys and small-order R; the two checks the
// updater relies on are repeated here so they hold whatever the library's build options.
#include <sodium.h>

#include <algorithm>

#include "update/sodium_library.h"

namespace palmora {
namespace {

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool isBelowGroupOrder(std::span<const std::uint8_t, 32> scalar) {
  for (int i = 31; i >= 0; --i) {
    if (scalar[i] != kGroupOrder[i])
      return scalar[i] < kGroupOrder[i];
  }
  return false; // equal to L
}

// y = 1 with either sign bit: every signature would verify against it.
bool isNeutralPoint(std::span<const std::uint8_t, 32> key) {
  return key[0] == 1 &&
         std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0; }) &&
         (key[31] & 0x7F) == 0;
}

} // namespace

bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 32> publicKey) {
  if (!sodiumReady())
    return false;
  if (!isBelowGroupOrder(signature.subspan<32, 32>()))
    return false;
  if (isNeutralPoint(publicKey))
    return false;
  static constexpr std::uint8_t kNoBytes[1] = {}; // an empty message may come without storage
  const std::uint8_t* bytes = message.empty() ? kNoBytes : message.data();
  return crypto_sign_verify_detached(signature.data(), bytes, message.size(), publicKey.data()) == 0;
}

} // namespace palmora

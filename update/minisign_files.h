#pragma once
// Reading the minisign public-key and signature files that the updater receives as Base64
// texts: the key from the compiled-in settings, the signature from the release manifest.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace palmora {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 32> key{}; // Ed25519 public key
};

struct MinisignSignature {
  bool prehashed = false; // "ED": signs the BLAKE2b-512 hash of the data; "Ed": the data itself
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;                     // line 3 after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{}; // over signature + trusted comment
};

// Error texts shared with the verification.
inline constexpr std::string_view kInvalidMinisignEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";

// Both take the outer Base64 text. Errors: the Base64 codec's, the not-UTF-8 text,
// kInvalidMinisignEncoding (kind "InvalidEncoding"), kUnsupportedAlgorithm (kind
// "UnsupportedAlgorithm").
Result<MinisignPublicKey> readMinisignPublicKey(std::string_view base64Text);
Result<MinisignSignature> readMinisignSignature(std::string_view base64Text);

} // namespace palmora

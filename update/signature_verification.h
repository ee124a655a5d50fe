#pragma once
// Release signature verification: a downloaded release is installed only when its minisign
// signature verifies against the configured public key and names the announced version.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.h"

namespace palmora {

struct ReleaseSignatureCheck {
  std::string_view publicKey;        // Base64 text of the minisign public-key file
  std::string_view signature;        // Base64 text of the minisign signature file
  std::string_view announcedVersion; // as the update endpoint announced it
  bool requireSignedVersion = false; // a signature without "version:" is refused
};

// Checks `payload` in place; it is neither copied nor changed. Error kinds: the Base64 codec's,
// "NotUtf8", "InvalidEncoding", "UnsupportedAlgorithm", "KeyIdMismatch", "VerificationFailed",
// "VersionMismatch", "VersionMissing".
Result<void> verifyPayload(const ReleaseSignatureCheck& check, std::span<const std::uint8_t> payload);

// The version named in a trusted comment against the announced one (run after both
// signatures have verified).
Result<void> checkSignedVersion(std::string_view trustedComment, std::string_view announcedVersion,
                                bool versionRequired);

} // namespace palmora

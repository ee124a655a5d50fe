#pragma once
// Release signature verification: a downloaded release is installed only when its minisign
// signature verifies against the configured public key and names the announced version.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.h"
#include "update/update_offer.h"

namespace palmora {

struct ReleaseSignatureCheck {
  std::string_view publicKey;        // Base64 text of the minisign public-key file
  std::string_view signature;        // Base64 text of the minisign signature file
  std::string_view announcedVersion; // as the update endpoint announced it
  bool requireSignedVersion = false; // a signature without "version:" is refused
};

// What the update task calls once the release is downloaded: verifyReleaseSignature with the
// offer's signature and announced version and its settings' `pubkey` and `requireSignedVersion`.
Result<void> verifyPayload(const UpdateOffer& offer, std::span<const std::uint8_t> payload);

// Checks `payload` in place; it is neither copied nor changed. Error kinds: the Base64 codec's,
// "NotUtf8", "InvalidEncoding", "UnsupportedAlgorithm", "KeyIdMismatch", "VerificationFailed",
// "VersionMismatch", "VersionMissing".
Result<void> verifyReleaseSignature(const ReleaseSignatureCheck& check,
                                    std::span<const std::uint8_t> payload);

// The version named in a trusted comment against the announced one (run after both
// signatures have verified).
Result<void> checkSignedVersion(std::string_view trustedComment, std::string_view announcedVersion,
                                bool versionRequired);

} // namespace palmora

/*
 * Verifies a minisign-signed release. readMinisignPublicKey and readMinisignSignature decode the
 * two texts, and their key ids must agree. Ed25519 then checks the signature over the payload, or
 * over its BLAKE2b-512 hash when the signature is prehashed, and checks the global signature over
 * the signature bytes followed by the trusted comment. Only when both verify is the trusted
 * comment searched for a "version:" field, which checkSignedVersion compares with the announced
 * version.
 */
#include "update/signature_verification.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/semver.h"
#include "update/ed25519_verification.h"
#include "update/minisign_files.h"
#include "update/sodium_library.h"

namespace palmora {
namespace {

constexpr std::string_view kVersionField = "version:";

Error verificationFailed() {
  return makeError("The signature verification failed", "VerificationFailed");
}

// BLAKE2b-512 of the payload, streamed in place.
std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hashPayload(std::span<const std::uint8_t> payload) {
  // An unkeyed hash of crypto_generichash_BYTES_MAX bytes, fed the whole payload in one update
  // call.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  crypto_generichash_update(&state, payload.data(), payload.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// The text after "version:" in the first TAB-separated field that starts with it.
std::optional<std::string_view> signedVersion(std::string_view trustedComment) {
  // Example: "timestamp:1\tversion:1.2.0\tfile:x" yields "1.2.0"; a field that is exactly
  // "version:" yields an empty text, and a comment without such a field yields nothing.
  while (true) {
    const std::size_t tab = trustedComment.find('\t');
    const std::string_view field = trustedComment.substr(0, tab);
    if (field.starts_with(kVersionField))
      return field.substr(kVersionField.size());
    if (tab == std::string_view::npos)
      return std::nullopt;
    trustedComment.remove_prefix(tab + 1);
  }
}

std::string_view withoutLeadingVs(std::string_view text) {
  // Every leading "v" is stripped, so "vv1.0.0" gives "1.0.0" and "vvv" gives an empty text.
  const std::size_t first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool sameVersion(std::string_view signedText, std::string_view announcedText) {
  auto signedVersion = parseSemVer(withoutLeadingVs(signedText));
  auto announcedVersion = parseSemVer(withoutLeadingVs(announcedText));
  // When both texts parse as semantic versions after stripping, "v1.2.0" matches "1.2.0";
  // otherwise the original texts, prefixes included, must be equal byte for byte.
  if (signedVersion && announcedVersion)
    return *signedVersion == *announcedVersion;
  return signedText == announcedText;
}

} // namespace

Result<void> verifyReleaseSignature(const ReleaseSignatureCheck& check,
                                    std::span<const std::uint8_t> payload) {
  auto key = readMinisignPublicKey(check.publicKey);
  if (!key)
    return key.error();
  auto signature = readMinisignSignature(check.signature);
  if (!signature)
    return signature.error();
  // This is compared before libsodium is used, so a wrong key gets its own "KeyIdMismatch" error
  // rather than "VerificationFailed".
  if (signature->keyId != key->keyId) {
    return makeError("The signature was created with a different key than the one provided", "KeyIdMismatch");
  }

  if (!sodiumReady())
    return verificationFailed();
  // A prehashed signature was made over the hash, so hashPayload's result is verified instead of
  // the payload itself.
  if (signature->prehashed) {
    if (!verifyEd25519(signature->signature, hashPayload(payload), key->key))
      return verificationFailed();
  } else {
    if (!verifyEd25519(signature->signature, payload, key->key))
      return verificationFailed();
  }

  // The global signature covers the payload signature's bytes followed by the trusted comment's
  // bytes, so a changed comment fails the check below.
  std::vector<std::uint8_t> signedComment(signature->signature.begin(), signature->signature.end());
  signedComment.insert(signedComment.end(), signature->trustedComment.begin(),
                       signature->trustedComment.end());
  if (!verifyEd25519(signature->globalSignature, signedComment, key->key))
    return verificationFailed();

  // This runs only after both signatures verify, so the version compared comes from a comment the
  // key signed.
  return checkSignedVersion(signature->trustedComment, check.announcedVersion, check.requireSignedVersion);
}

Result<void> verifyPayload(const UpdateOffer& offer, std::span<const std::uint8_t> payload) {
  return verifyReleaseSignature(
      {offer.settings.pubkey, offer.signature, offer.version, offer.settings.requireSignedVersion}, payload);
}

Result<void> checkSignedVersion(std::string_view trustedComment, std::string_view announcedVersion,
                                bool versionRequired) {
  const auto signedText = signedVersion(trustedComment);
  if (!signedText) {
    // Without a version field the check passes unless requireSignedVersion asks for one.
    if (!versionRequired)
      return {};
    return makeError("The update signature does not specify the version it was signed for, which "
                     "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
                     "`requireSignedVersion`.",
                     "VersionMissing");
  }
  if (sameVersion(*signedText, announcedVersion))
    return {};
  return makeError("The update was signed for version " + std::string(*signedText) +
                       " but the update endpoint announced version " + std::string(announcedVersion) +
                       ". The endpoint response may have been tampered with to force installing a different "
                       "release.",
                   "VersionMismatch");
}

} // namespace palmora

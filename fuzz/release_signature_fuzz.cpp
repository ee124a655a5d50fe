// Release signatures: the minisign public key and signature texts, and the verification of a
// payload against them. Input: key text, line feed, signature text, line feed, announced
// version, line feed, payload.
//
// Tamper oracle: once a payload verifies, one change to the payload never verifies, and one
// change to the signature or key text verifies only when what is read from that text is unchanged
// (a comment line that is not read, say).

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "update/minisign_files.h"
#include "update/signature_verification.h"

using namespace palmora;

namespace {

bool sameSignature(const MinisignSignature& a, const MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.keyId == b.keyId && a.signature == b.signature &&
         a.trustedComment == b.trustedComment && a.globalSignature == b.globalSignature;
}

bool sameKey(const MinisignPublicKey& a, const MinisignPublicKey& b) {
  return a.keyId == b.keyId && a.key == b.key;
}

// A deterministic choice from the input, so that a finding replays.
std::size_t pick(std::string_view input, std::size_t salt, std::size_t range) {
  std::size_t hash = 1469598103934665603u ^ salt;
  for (unsigned char c : input)
    hash = (hash ^ c) * 1099511628211u;
  return range == 0 ? 0 : hash % range;
}

// The same text with one Base64 symbol replaced by another.
std::string changedSymbol(std::string_view text, std::size_t at) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string changed(text);
  const std::size_t found = kAlphabet.find(changed[at]);
  changed[at] = kAlphabet[found == std::string_view::npos ? 0 : (found + 1) % kAlphabet.size()];
  return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto parts = fuzz::splitInput(input, '\n', 4);
  const std::string_view key = parts[0], signature = parts[1], version = parts[2], payloadText = parts[3];
  const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(payloadText.data()),
                                              payloadText.size());
  (void)readMinisignPublicKey(key);
  (void)readMinisignSignature(signature);
  const ReleaseSignatureCheck check{key, signature, version, pick(input, 0, 2) == 1};
  Result<void> verified = verifyReleaseSignature(check, payload);
  if (!verified) {
    fuzz::expect(!verified.error().message.empty(), "a refused release says why");
    return 0;
  }

  for (std::size_t round = 0; round < 4; ++round) {
    // One bit of the payload flipped, or one byte added.
    std::vector<std::uint8_t> changed(payload.begin(), payload.end());
    const std::size_t at = pick(input, round + 1, changed.size() + 1);
    if (at == changed.size())
      changed.push_back(static_cast<std::uint8_t>(pick(input, round + 11, 256)));
    else
      changed[at] ^= static_cast<std::uint8_t>(1u << pick(input, round + 21, 8));
    fuzz::expect(!verifyReleaseSignature(check, changed), "a changed payload never verifies");

    if (!signature.empty()) {
      const std::string other = changedSymbol(signature, pick(input, round + 31, signature.size()));
      ReleaseSignatureCheck changedCheck = check;
      changedCheck.signature = other;
      if (verifyReleaseSignature(changedCheck, payload))
        fuzz::expect(sameSignature(*readMinisignSignature(signature), *readMinisignSignature(other)),
                     "a changed signature verifies only when it reads the same");
    }
    if (!key.empty()) {
      const std::string other = changedSymbol(key, pick(input, round + 41, key.size()));
      ReleaseSignatureCheck changedCheck = check;
      changedCheck.publicKey = other;
      if (verifyReleaseSignature(changedCheck, payload))
        fuzz::expect(sameKey(*readMinisignPublicKey(key), *readMinisignPublicKey(other)),
                     "a changed key verifies only when it reads the same");
    }
  }
  return 0;
}

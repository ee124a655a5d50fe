// Release signatures made at test time by the minisign tool, with keys that live only in a
// temporary folder.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tests/update/minisign_tool.h"
#include "update/signature_verification.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;

const std::string kVerificationFailed = "The signature verification failed";
const std::string kInvalidEncoding = "Invalid encoding in minisign data";
const std::string kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string kOtherKey = "The signature was created with a different key than the one provided";

std::string mismatch(const std::string& signedText, const std::string& announced) {
  return "The update was signed for version " + signedText + " but the update endpoint announced version " +
         announced +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> linesOf(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string file;
  for (const auto& line : lines)
    file += line + end;
  return file;
}

std::string decodedText(const std::string& base64) {
  auto bytes = decodeBase64(base64);
  EXPECT_TRUE(bytes.ok());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A file's line `index` replaced, as a new outer Base64 text.
std::string withLine(const std::string& base64File, std::size_t index, const std::string& line) {
  auto lines = linesOf(decodedText(base64File));
  lines.at(index) = line;
  return encodeBase64(joinLines(lines));
}

// The inner Base64 line `index` decoded, changed by `edit` and written back.
template <class Edit> std::string withBlock(const std::string& base64File, std::size_t index, Edit edit) {
  auto block = decodeBase64(linesOf(decodedText(base64File)).at(index)).value();
  edit(block);
  return withLine(base64File, index, encodeBase64(block));
}

class ReleaseSignature : public testing::Test {
protected:
  static void SetUpTestSuite() {
    keys_ = std::make_unique<MinisignKeys>();
    for (const char* name : {"release", "other"})
      ASSERT_TRUE(keys_->generate(name)) << name;
  }
  static void TearDownTestSuite() { keys_.reset(); }

  // Base64 of the public-key file exactly as minisign wrote it (the key id's hex digits without
  // leading zeros, so 113 bytes or a little less).
  static std::string publicKey(const std::string& name = "release") { return keys_->publicKey(name); }

  // The public-key file rewritten with the key id as 16 upper-case hex digits after
  // "minisign public key" + `separator`: " " gives 113 bytes, ": " gives 114.
  static std::string keyFileForm(const std::string& separator) {
    const std::string keyLine = linesOf(decodedText(publicKey())).at(1);
    const auto block = decodeBase64(keyLine).value();
    char hex[17];
    for (int i = 0; i < 8; ++i)
      std::snprintf(hex + 2 * i, 3, "%02X", block[9 - i]);
    return encodeBase64(joinLines({"untrusted comment: minisign public key" + separator + hex, keyLine}));
  }

  // Base64 of a signature file made by minisign: prehashed unless `legacy`.
  static std::string sign(const std::string& payload, const std::string& trustedComment, bool legacy = false,
                          const std::string& key = "release") {
    const fs::path data = keys_->folder() / "payload.bin";
    writeFile(data, payload);
    std::string signature = keys_->sign(key, data, trustedComment, legacy);
    EXPECT_FALSE(signature.empty()) << "minisign could not sign";
    return signature;
  }

  static Result<void> verify(const std::string& payload, const std::string& signature,
                             const std::string& announced = "1.2.0", const std::string& key = publicKey(),
                             bool requireSignedVersion = false) {
    return verifyReleaseSignature({key, signature, announced, requireSignedVersion}, bytesOf(payload));
  }

  static std::string messageOf(const Result<void>& result) {
    return result.ok() ? "success" : result.error().message;
  }

  static inline std::unique_ptr<MinisignKeys> keys_;
  static inline const std::string kPayload =
      std::string("MZ\x90\0release bytes\n", 19) + std::string(4096, 'x');
};

TEST_F(ReleaseSignature, AcceptsSignaturesOfBothKindsWithAndWithoutSignedVersion) {
  const std::string comments[] = {"timestamp:1700000000\tfile:palmora-setup.exe", "version:1.2.0",
                                  "timestamp:1\tfile:x\tversion:v1.2.0", ""};
  for (bool legacy : {false, true}) {
    for (const auto& comment : comments) {
      EXPECT_EQ(messageOf(verify(kPayload, sign(kPayload, comment, legacy))), "success")
          << (legacy ? "legacy, " : "prehashed, ") << comment;
    }
  }
  for (bool legacy : {false, true}) {
    EXPECT_EQ(
        messageOf(verifyReleaseSignature({publicKey(), sign("", "version:1.2.0", legacy), "1.2.0"}, {})),
        "success")
        << "empty release, legacy " << legacy;
  }
}

TEST_F(ReleaseSignature, AcceptsEveryKeyFileFormAndCrLfLineEnds) {
  const std::string signature = sign(kPayload, "version:1.2.0");
  EXPECT_EQ(messageOf(verify(kPayload, signature, "1.2.0", publicKey())), "success")
      << "as minisign wrote it";

  const std::string padded = keyFileForm(" ");
  ASSERT_EQ(decodedText(padded).size(), 113u);
  ASSERT_TRUE(padded.ends_with("=") && !padded.ends_with("=="));
  EXPECT_EQ(messageOf(verify(kPayload, signature, "1.2.0", padded)), "success") << "113 bytes";

  const std::string unpadded = keyFileForm(": ");
  ASSERT_EQ(decodedText(unpadded).size(), 114u);
  ASSERT_EQ(unpadded.size(), 152u);
  ASSERT_EQ(unpadded.find('='), std::string::npos);
  EXPECT_EQ(messageOf(verify(kPayload, signature, "1.2.0", unpadded)), "success") << "114 bytes";

  const std::string crlfKey = encodeBase64(joinLines(linesOf(decodedText(unpadded)), "\r\n"));
  const std::string crlfSignature = encodeBase64(joinLines(linesOf(decodedText(signature)), "\r\n"));
  EXPECT_EQ(messageOf(verify(kPayload, crlfSignature, "1.2.0", crlfKey)), "success") << "CR LF";

  // Without the final line feed the last line still counts.
  std::string noFinalNewline = decodedText(signature);
  noFinalNewline.pop_back();
  EXPECT_EQ(messageOf(verify(kPayload, encodeBase64(noFinalNewline))), "success");
}

TEST_F(ReleaseSignature, RefusesTamperedReleasesAndComments) {
  for (bool legacy : {false, true}) {
    const std::string signature = sign(kPayload, "timestamp:1\tversion:1.2.0", legacy);
    std::string tampered = kPayload;
    tampered[2000] ^= 0x01;
    EXPECT_EQ(messageOf(verify(tampered, signature)), kVerificationFailed) << "payload, legacy " << legacy;
    EXPECT_EQ(messageOf(verify(kPayload + "!", signature)), kVerificationFailed)
        << "appended, legacy " << legacy;
    EXPECT_EQ(
        messageOf(verify(kPayload, withLine(signature, 2, "trusted comment: timestamp:1\tversion:1.3.0"))),
        kVerificationFailed)
        << "comment, legacy " << legacy;
  }
  // The algorithm bytes are not signed themselves, but switching the kind changes the message.
  const std::string prehashed = sign(kPayload, "version:1.2.0");
  EXPECT_EQ(messageOf(verify(kPayload, withBlock(prehashed, 1, [](auto& b) { b[1] = 'd'; }))),
            kVerificationFailed);
}

TEST_F(ReleaseSignature, RefusesAnotherKeyByKeyIdAndAForgedKeyIdBySignature) {
  const std::string byOther = sign(kPayload, "version:1.2.0", false, "other");
  EXPECT_EQ(messageOf(verify(kPayload, byOther)), kOtherKey);
  EXPECT_EQ(messageOf(verify(kPayload, byOther, "1.2.0", publicKey("other"))), "success");

  // The other key's signature relabelled with this key's id.
  const auto releaseKeyBlock = decodeBase64(linesOf(decodedText(publicKey())).at(1)).value();
  const std::string relabelled =
      withBlock(byOther, 1, [&](auto& b) { std::copy_n(releaseKeyBlock.begin() + 2, 8, b.begin() + 2); });
  EXPECT_EQ(messageOf(verify(kPayload, relabelled)), kVerificationFailed);
}

TEST_F(ReleaseSignature, ChecksTheAlgorithmOfKeyAndSignature) {
  const std::string signature = sign(kPayload, "version:1.2.0");
  const auto setAlgorithm = [](const char* algorithm) {
    return [=](auto& block) {
      block[0] = algorithm[0];
      block[1] = algorithm[1];
    };
  };
  EXPECT_EQ(messageOf(verify(kPayload, signature, "1.2.0", withBlock(publicKey(), 1, setAlgorithm("ED")))),
            "success");
  for (const char* algorithm : {"ed", "EE", "Ex", "\0d"}) {
    EXPECT_EQ(messageOf(verify(kPayload, withBlock(signature, 1, setAlgorithm(algorithm)))),
              kUnsupportedAlgorithm)
        << "signature " << algorithm;
    EXPECT_EQ(
        messageOf(verify(kPayload, signature, "1.2.0", withBlock(publicKey(), 1, setAlgorithm(algorithm)))),
        kUnsupportedAlgorithm)
        << "key " << algorithm;
  }
}

TEST_F(ReleaseSignature, RefusesMalformedOuterBase64BeforeReadingTheFiles) {
  const std::string signature = sign(kPayload, "version:v1.2.0");
  const std::string key = keyFileForm(" ");
  ASSERT_TRUE(key.ends_with("=") && !key.ends_with("=="));
  ASSERT_EQ(signature.find('='), std::string::npos)
      << "choose a comment whose signature file needs no padding";

  // The key's last symbol before its padding with one of its leftover bits set.
  std::string leftover = key;
  const std::size_t last = key.size() - 2;
  const std::size_t value = kAlphabet.find(key[last]) | 1;
  leftover[last] = kAlphabet[value];

  struct Case {
    std::string label, key, signature, message;
  };
  const Case cases[] = {
      {"line break in key", key.substr(0, 76) + "\n" + key.substr(76), signature,
       "Invalid symbol 10, offset 76."},
      {"space in signature", key, signature.substr(0, 8) + " " + signature.substr(8),
       "Invalid symbol 32, offset 8."},
      {"trailing line break", key, signature + "\n",
       "Invalid symbol 10, offset " + std::to_string(signature.size()) + "."},
      {"key without padding", key.substr(0, 151), signature, "Invalid padding"},
      {"key with extra padding", key + "=", signature, "Invalid padding"},
      {"signature with needless padding", key,
       signature + "==", "Invalid symbol 61, offset " + std::to_string(signature.size()) + "."},
      {"leftover bits in key", leftover, signature,
       "Invalid last symbol " + std::to_string(int(leftover[last])) + ", offset 150, decoded value " +
           std::to_string(value) + "."},
      {"leftover bits in signature", key, "Zh==", "Invalid last symbol 104, offset 1, decoded value 33."},
      {"url-safe alphabet", key, "Zm9v_w==", "Invalid symbol 95, offset 4."},
      {"key is checked first", "Zh==", "Zm9v_w==", "Invalid last symbol 104, offset 1, decoded value 33."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(verify(kPayload, c.signature, "1.2.0", c.key)), c.message) << c.label;
  }
}

TEST_F(ReleaseSignature, RefusesTextsThatAreNotUtf8) {
  const std::string notUtf8 = encodeBase64(std::string("untrusted comment: \xff\xfe\n", 22));
  const auto expected = [](const std::string& text) {
    return "The signature " + text +
           " could not be decoded, please check if it is a valid base64 string. The signature must be the "
           "contents "
           "of the `.sig` file generated by the Shell bundler, as a string.";
  };
  EXPECT_EQ(messageOf(verify(kPayload, notUtf8)), expected(notUtf8));
  EXPECT_EQ(messageOf(verify(kPayload, sign(kPayload, "version:1.2.0"), "1.2.0", notUtf8)),
            expected(notUtf8));
}

TEST_F(ReleaseSignature, RefusesMalformedMinisignFiles) {
  const std::string signature = sign(kPayload, "version:1.2.0");
  const auto lines = linesOf(decodedText(signature));
  const auto keyLines = linesOf(decodedText(publicKey()));
  const std::string sigBlock = lines[1], comment = lines[2], global = lines[3];
  const auto globalBytes = decodeBase64(global).value();
  const std::string shortGlobal = encodeBase64(std::span(globalBytes).first(63));

  struct Case {
    std::string label;
    std::vector<std::string> signatureLines, keyLines;
  };
  const Case cases[] = {
      {"no lines", {}, keyLines},
      {"three lines", {lines[0], sigBlock, comment}, keyLines},
      {"comment without space", {lines[0], sigBlock, "trusted comment:version:1.2.0", global}, keyLines},
      {"comment prefix only partly", {lines[0], sigBlock, "trusted comm", global}, keyLines},
      {"comment in upper case", {lines[0], sigBlock, "Trusted comment: version:1.2.0", global}, keyLines},
      {"block of 73 bytes", {lines[0], sigBlock.substr(0, 96) + "AA==", comment, global}, keyLines},
      {"global signature of 63 bytes", {lines[0], sigBlock, comment, shortGlobal}, keyLines},
      {"global signature not Base64", {lines[0], sigBlock, comment, global.substr(1)}, keyLines},
      {"block with trailing space", {lines[0], sigBlock + " ", comment, global}, keyLines},
      {"block on the first line", {sigBlock, comment, global, ""}, keyLines},
      {"key of one line", lines, {keyLines[0]}},
      {"key of 41 bytes", lines, {keyLines[0], keyLines[1].substr(0, 52) + "AAA="}},
      {"empty key", lines, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(verify(kPayload, encodeBase64(joinLines(c.signatureLines)), "1.2.0",
                               encodeBase64(joinLines(c.keyLines)))),
              kInvalidEncoding)
        << c.label;
  }

  auto extra = lines;
  extra.insert(extra.end(), {"", "anything"});
  EXPECT_EQ(messageOf(verify(kPayload, encodeBase64(joinLines(extra)))), "success")
      << "lines after the fourth";
}

TEST_F(ReleaseSignature, ChecksTheSignedVersionAfterBothSignatures) {
  EXPECT_EQ(messageOf(verify(kPayload, sign(kPayload, "timestamp:1\tversion:1.2.1"))),
            mismatch("1.2.1", "1.2.0"));
  EXPECT_EQ(
      messageOf(verify(kPayload, sign(kPayload, "file:x"), "1.2.0", publicKey(), true)),
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
      "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
  // A failed signature wins over a version that would not match either.
  std::string tampered = kPayload;
  tampered[0] = 'N';
  EXPECT_EQ(messageOf(verify(tampered, sign(kPayload, "version:9.9.9"))), kVerificationFailed);
}

TEST_F(ReleaseSignature, VerifiesAnOfferWithItsSignatureVersionAndSettings) {
  UpdateOffer offer;
  offer.version = "1.2.0";
  offer.signature = sign(kPayload, "timestamp:1\tfile:x");
  offer.settings.pubkey = publicKey();
  EXPECT_EQ(messageOf(verifyPayload(offer, bytesOf(kPayload))), "success");

  offer.settings.requireSignedVersion = true;
  EXPECT_EQ(verifyPayload(offer, bytesOf(kPayload)).error().kind, "VersionMissing");
  offer.signature = sign(kPayload, "timestamp:1\tversion:1.2.1");
  EXPECT_EQ(messageOf(verifyPayload(offer, bytesOf(kPayload))), mismatch("1.2.1", "1.2.0"));
  offer.settings.pubkey = publicKey("other");
  EXPECT_EQ(messageOf(verifyPayload(offer, bytesOf(kPayload))), kOtherKey);
}

// Ed25519 signatures made by hand for cases the minisign tool never writes.
class ForgedSignature : public ReleaseSignature {
protected:
  static std::string keyFile(const std::array<std::uint8_t, 8>& keyId,
                             const std::array<std::uint8_t, 32>& key) {
    std::vector<std::uint8_t> block = {'E', 'd'};
    block.insert(block.end(), keyId.begin(), keyId.end());
    block.insert(block.end(), key.begin(), key.end());
    return encodeBase64(joinLines({"untrusted comment: minisign public key", encodeBase64(block)}));
  }
  static std::string signatureFile(const std::array<std::uint8_t, 8>& keyId,
                                   const std::array<std::uint8_t, 64>& sig, const std::string& comment,
                                   const std::array<std::uint8_t, 64>& global) {
    std::vector<std::uint8_t> block = {'E', 'd'};
    block.insert(block.end(), keyId.begin(), keyId.end());
    block.insert(block.end(), sig.begin(), sig.end());
    return encodeBase64(joinLines({"untrusted comment: signature", encodeBase64(block),
                                   "trusted comment: " + comment, encodeBase64(global)}));
  }
};

TEST_F(ForgedSignature, RefusesAnSWithTheGroupOrderAdded) {
  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 64> secret{};
  crypto_sign_keypair(key.data(), secret.data());
  const std::array<std::uint8_t, 8> keyId = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string comment = "version:1.2.0";
  std::array<std::uint8_t, 64> sig{}, global{};
  crypto_sign_detached(sig.data(), nullptr, bytesOf(kPayload).data(), kPayload.size(), secret.data());
  const auto signGlobal = [&](const std::array<std::uint8_t, 64>& s) {
    std::string message(s.begin(), s.end());
    message += comment;
    crypto_sign_detached(global.data(), nullptr, bytesOf(message).data(), message.size(), secret.data());
  };
  signGlobal(sig);
  ASSERT_EQ(
      messageOf(verify(kPayload, signatureFile(keyId, sig, comment, global), "1.2.0", keyFile(keyId, key))),
      "success");

  // S + L is the same scalar modulo L: a lax verifier would accept it.
  const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  signGlobal(sig);
  EXPECT_EQ(
      messageOf(verify(kPayload, signatureFile(keyId, sig, comment, global), "1.2.0", keyFile(keyId, key))),
      kVerificationFailed);
}

TEST_F(ForgedSignature, RefusesTheNeutralPointAsKey) {
  ASSERT_GE(sodium_init(), 0);
  // With A the neutral point, R = sB and S = s satisfy sB = R + hA for every message.
  const std::array<std::uint8_t, 8> keyId = {8, 7, 6, 5, 4, 3, 2, 1};
  std::array<std::uint8_t, 32> scalar{};
  scalar[0] = 7;
  std::array<std::uint8_t, 64> forged{};
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(forged.data(), scalar.data()), 0);
  std::copy(scalar.begin(), scalar.end(), forged.begin() + 32);
  for (std::uint8_t top : {0x00, 0x80}) {
    std::array<std::uint8_t, 32> neutral{};
    neutral[0] = 1;
    neutral[31] = top;
    EXPECT_EQ(messageOf(verify(kPayload, signatureFile(keyId, forged, "version:1.2.0", forged), "1.2.0",
                               keyFile(keyId, neutral))),
              kVerificationFailed)
        << int(top);
  }
  // A key that is no curve point at all (y = 2 has no x).
  std::array<std::uint8_t, 32> offCurve{};
  offCurve[0] = 2;
  EXPECT_EQ(messageOf(verify(kPayload, signatureFile(keyId, forged, "version:1.2.0", forged), "1.2.0",
                             keyFile(keyId, offCurve))),
            kVerificationFailed);
}

TEST(SignedVersion, FollowsTheVersionRules) {
  struct Case {
    std::string comment, announced;
    bool required;
    std::string expected; // "success" or the signed text for the mismatch error
  };
  const Case cases[] = {
      {"timestamp:1\tfile:x\tversion:v1.2.0", "1.2.0", false, "success"},
      {"version:1.2.0", "vv1.2.0", false, "success"},
      {"version:1.2.0+build5", "1.2.0", false, "1.2.0+build5"},
      {"version:1.2.0+build5", "1.2.0+build5", false, "success"},
      {"version:1.2.0-rc.1", "1.2.0", false, "1.2.0-rc.1"},
      {"version:01.2.0", "1.2.0", false, "01.2.0"}, // not a version: compared as text
      {"version:1.2", "1.2", false, "success"},
      {"version:1.2", "v1.2", false, "1.2"},
      {"version:1.2.0\tversion:1.3.0", "1.3.0", false, "1.2.0"},
      {"version:1.3.0\tversion:1.2.0", "1.3.0", false, "success"},
      {"version:", "", false, "success"},
      {"version:", "1.0.0", false, ""},
      {"Version:9.9.9\tfile:x", "1.2.0", false, "success"},
      {"versions:1.3.0", "1.2.0", false, "success"},
      {"file:x\tversion", "1.2.0", false, "success"},
      {"", "1.2.0", false, "success"},
      {"version:1.2.0", "1.2.0", true, "success"},
  };
  for (const auto& c : cases) {
    auto result = checkSignedVersion(c.comment, c.announced, c.required);
    const std::string expected = c.expected == "success" ? "success" : mismatch(c.expected, c.announced);
    EXPECT_EQ(result.ok() ? "success" : result.error().message, expected)
        << c.comment << " / " << c.announced;
  }
  for (const char* comment : {"", "file:x\tVersion:1.2.0", "timestamp:1"}) {
    auto result = checkSignedVersion(comment, "1.2.0", true);
    ASSERT_FALSE(result.ok()) << comment;
    EXPECT_EQ(result.error().kind, "VersionMissing");
  }
}

} // namespace
} // namespace palmora

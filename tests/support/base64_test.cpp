/*
 * Checks the Base64 codec three ways: the standard vectors in both directions, a round trip of
 * every byte value at each padding length, and a list of inputs the decoder must refuse. Each
 * refusal is checked for its exact message and error kind. Decoding returns a result that is read
 * through ok(), dereference and error().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base64.h"

namespace palmora {
namespace {

// Turns decoded bytes into a string so they can be compared with a vector's plain text.
std::string asText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648, section 10.
const Vector kVectors[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // Each vector is checked both ways: encoding the plain text must give the encoded form exactly,
  // and decoding that form must give the plain text back.
  for (const auto& [plain, encoded] : kVectors) {
    EXPECT_EQ(encodeBase64(plain), encoded);
    auto decoded = decodeBase64(encoded);
    // The ASSERT stops the case before *decoded is read from a failed result.
    ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error().message;
    EXPECT_EQ(asText(*decoded), plain);
  }
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
  // Dropping 0 to 3 bytes from 0..255 gives inputs of 256, 255, 254 and 253 bytes. Their
  // remainders mod 3 are 1, 0, 2 and 1, so the round trip covers two '=', none and one '='.
  for (std::size_t length = 0; length < 4; ++length) {
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value)
      bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.resize(bytes.size() - length);
    auto decoded = decodeBase64(encodeBase64(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
  }
  // The bytes fb ff bf split into the 6-bit values 62, 63, 62, 63, so this pins '+' and '/' as the
  // alphabet's last two symbols, not '-' and '_'.
  EXPECT_EQ(encodeBase64(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

struct Refusal {
  std::string text;
  std::string message;
  std::string kind;
};

TEST(Base64, RefusesEveryNonCanonicalText) {
  const Refusal refusals[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4.", "InvalidSymbol"},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4.", "InvalidSymbol"},
      {"Zm9vYmFy\r\n", "Invalid symbol 13, offset 8.", "InvalidSymbol"},
      {"Zm9v-_", "Invalid symbol 45, offset 4.", "InvalidSymbol"},
      {"\xc3\xa9Zm9", "Invalid symbol 195, offset 0.", "InvalidSymbol"},
      {"=", "Invalid symbol 61, offset 0.", "InvalidSymbol"},
      {"Zm9v====", "Invalid symbol 61, offset 4.", "InvalidSymbol"},
      {"Zm9vY===", "Invalid symbol 61, offset 5.", "InvalidSymbol"},
      {"Zm8=Zm8=", "Invalid symbol 61, offset 3.", "InvalidSymbol"},
      {"Zm8=\n", "Invalid symbol 10, offset 4.", "InvalidSymbol"},
      {"Zm9vYmFyZ", "Invalid input length: 9", "InvalidLength"},
      {"Zm9vYg", "Invalid padding", "InvalidPadding"},
      {"Zm9vYg=", "Invalid padding", "InvalidPadding"},
      {"Zm9vYg===", "Invalid padding", "InvalidPadding"},
      {"Zm9vYmE", "Invalid padding", "InvalidPadding"},
      {"Zm9vYmE==", "Invalid padding", "InvalidPadding"},
      {"Zh==", "Invalid last symbol 104, offset 1, decoded value 33.", "InvalidLastSymbol"},
      {"Zm9=", "Invalid last symbol 57, offset 2, decoded value 61.", "InvalidLastSymbol"},
  };
  // Offsets count from 0. In "Zm9v YmFy" the space is at offset 4. In "Zh==" the last symbol 'h'
  // decodes to 33, binary 100001; its low bits, which padding drops, are not zero, so the text is
  // refused as non-canonical.
  for (const auto& [text, message, kind] : refusals) {
    auto decoded = decodeBase64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message, message) << text;
    EXPECT_EQ(decoded.error().kind, kind) << text;
  }
}

} // namespace
} // namespace palmora

#include "support/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace palmora {
namespace {

TEST(Z85, EncodesKnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      // Most significant digit first, groups in byte order.
      {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x55}, "0000100010"},
  };
  for (const Case& c : cases) {
    Result<std::string> encoded = z85Encode(c.bytes);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, c.text);
  }
}

TEST(Z85, RefusesLengthsThatAreNotGroupsOfFour) {
  std::array<std::uint8_t, 5> bytes{};
  Result<std::string> encoded = z85Encode(bytes);
  ASSERT_FALSE(encoded.ok());
  EXPECT_EQ(encoded.error().kind, "InvalidLength");
}

} // namespace
} // namespace palmora

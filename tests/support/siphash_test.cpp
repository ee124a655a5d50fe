#include "support/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace palmora {
namespace {

std::vector<std::uint8_t> countingBytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::uint64_t readLe(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

// The reference key 00 01 .. 0f.
constexpr SipHashKey kReferenceKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

struct Vector64 {
  std::size_t length; // message 00 01 .. (length - 1)
  std::uint64_t expected;
};

// SipHash-1-3 with the zero key, as CPython 3.11 hashes bytes under PYTHONHASHSEED=0.
TEST(SipHash13, MatchesKnownSixtyFourBitVectors) {
  const Vector64 cases[] = {
      {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
      {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL},
      {63, 0x385d3e39e5f37359ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sipHash13({0, 0}, countingBytes(c.length)), c.expected) << "length " << c.length;
  }
}

// The 2-4 reference vectors check the shared rounds and both finalisations.
TEST(SipHash, TwoFourMatchesReferenceVectors) {
  const std::uint8_t empty64[8] = {0x31, 0x0e, 0x0e, 0xdd, 0x47, 0xdb, 0x6f, 0x72};
  const std::uint8_t oneByte64[8] = {0xfd, 0x67, 0xdc, 0x93, 0xc5, 0x39, 0xf8, 0x74};
  const std::uint8_t empty128[16] = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                     0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
  const std::uint8_t oneByte128[16] = {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44,
                                       0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45};

  auto hash64 = [](std::size_t length) {
    SipHasher<2, 4> hasher(kReferenceKey, SipHashWidth::Bits64);
    hasher.write(countingBytes(length));
    return hasher.finish64();
  };
  auto hash128 = [](std::size_t length) {
    SipHasher<2, 4> hasher(kReferenceKey, SipHashWidth::Bits128);
    hasher.write(countingBytes(length));
    return hasher.finish128();
  };
  EXPECT_EQ(hash64(0), readLe(empty64));
  EXPECT_EQ(hash64(1), readLe(oneByte64));
  EXPECT_EQ(hash64(15), 0xa129ca6149be45e5ULL); // the example of the SipHash paper
  EXPECT_EQ(hash128(0), (SipHash128{readLe(empty128), readLe(empty128 + 8)}));
  EXPECT_EQ(hash128(1), (SipHash128{readLe(oneByte128), readLe(oneByte128 + 8)}));
}

TEST(SipHash13, SplitInputHashesLikeWholeInput) {
  const auto bytes = countingBytes(37);
  SipHasher13 split({1, 2}, SipHashWidth::Bits128);
  split.write(std::span(bytes).first(3));
  split.write(std::span(bytes).subspan(3, 20));
  split.write(std::span(bytes).subspan(23));
  EXPECT_EQ(split.finish128(), sipHash13x128({1, 2}, bytes));
}

TEST(SipHash13, KeyChangesTheHash) {
  const auto bytes = countingBytes(11);
  EXPECT_NE(sipHash13x128({0, 1}, bytes), sipHash13x128({0, 2}, bytes));
  EXPECT_NE(sipHash13x128({0, 1}, bytes).h1, sipHash13x128({0, 1}, bytes).h2);
}

} // namespace
} // namespace palmora

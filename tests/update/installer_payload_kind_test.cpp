/*
 * Checks that installerPayloadKind classifies a payload by its leading bytes alone as Zip, Exe or
 * Msi, and returns nullopt otherwise. The cases show that a truncated signature never matches,
 * that empty input gives nullopt, and that one Zip signature is still found after a four-byte
 * lead-in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "update/installer_payload_kind.h"

namespace palmora {
namespace {

TEST(InstallerPayloadKind, FollowsTheLeadingBytes) {
  using Kind = InstallerPayloadKind;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Kind> kind;
  };
  const std::vector<Case> cases = {
      {{0x50, 0x4B, 0x03, 0x04}, Kind::Zip},
      {{0x50, 0x4B, 0x05, 0x06, 0}, Kind::Zip},
      {{0x50, 0x4B, 0x07, 0x08}, Kind::Zip},
      {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, Kind::Zip},
      {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}, std::nullopt},
      {{0x50, 0x4B, 0x01, 0x02}, std::nullopt},
      {{0x50, 0x4B}, std::nullopt},
      {{0x50, 0x4B, 0x03}, std::nullopt},
      {{0x4D, 0x5A}, Kind::Exe},
      {{0x4D, 0x5A, 0x90, 0x00}, Kind::Exe},
      {{0x4D}, std::nullopt},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, Kind::Msi},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, std::nullopt},
      {{'#', '!', '/', 'b', 'i', 'n'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The bytes are printed with each case, so a failing expectation names its input.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(installerPayloadKind(c.bytes), c.kind);
  }
}

} // namespace
} // namespace palmora

#include "support/ascii.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

TEST(Ascii, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(lowerAscii("Content-TYPE @[`{ Zz"), "content-type @[`{ zz");
  EXPECT_EQ(lowerAscii("\xc3\x89\xc4\xb0"), "\xc3\x89\xc4\xb0"); // É and İ stay as their bytes
  EXPECT_TRUE(equalsIgnoringAsciiCase("Access-Control-Allow-Origin", "access-control-allow-origin"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("content-type", "content-typ"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`")); // one apart, like "A" and "a", but not letters
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xc3\x89", "\xc3\xa9"));
}

} // namespace
} // namespace palmora

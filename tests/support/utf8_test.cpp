#include <gtest/gtest.h>

#include <string>

#include "support/utf8.h"

namespace palmora {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  const std::string valid[] = {"",
                               "plain ASCII\t\n",
                               "\xc3\xa9",
                               "\xe2\x82\xac",
                               "\xf0\x90\x8d\x88",
                               "\xf4\x8f\xbf\xbf",
                               "\xed\x9f\xbf",
                               std::string("nul\0inside", 10)};
  for (const auto& text : valid)
    EXPECT_TRUE(isValidUtf8(text)) << text;
}

TEST(Utf8, RefusesMalformedSequences) {
  const std::string invalid[] = {
      "\x80",             // continuation without lead
      "\xc0\x80",         // overlong NUL
      "\xc1\xbf",         // overlong
      "\xe0\x80\x80",     // overlong three-byte form
      "\xed\xa0\x80",     // surrogate
      "\xf0\x80\x80\x80", // overlong four-byte form
      "\xf4\x90\x80\x80", // above U+10FFFF
      "\xf5\x80\x80\x80", // lead byte out of range
      "\xff",             //
      "\xe2\x82",         // cut short
      "ok\xc3",           // cut short at the end
      "\xe2\x28\xa1",     // bad continuation
  };
  for (const auto& text : invalid)
    EXPECT_FALSE(isValidUtf8(text)) << testing::PrintToString(text);
}

} // namespace
} // namespace palmora

#include "support/lossy_utf8.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using namespace std::literals;

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "index.html"},
      {"\xd9\x84\xd9\x88", "\xd9\x84\xd9\x88"},                 // Arabic letters stay
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                 // four-byte form stays
      {"a\xffz", "a\xef\xbf\xbdz"},                             // byte that never starts a sequence
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong: two replacements
      {"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // overlong three-byte form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // above U+10FFFF
      {"\xe2\x82z", "\xef\xbf\xbdz"},                                           // cut short: one replacement
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},                                         // cut short at the end
      {"\x80", "\xef\xbf\xbd"},                                                 // lone continuation byte
      {"a\0b"sv, "a\0b"sv},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(decodeUtf8Lossy(input), expected);
}

} // namespace
} // namespace palmora

#include "support/percent_encoding.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

TEST(PercentEncoding, EncodesExactlyTheBytesOfEachSet) {
  const std::string sample = "\x01 \"#$%&'+,/:;<=>?@[\\]^`{|}~\x7F\xC3\xA9"
                             "aZ09-._!*()";
  const std::pair<PercentEncodeSet, const char*> cases[] = {
      {PercentEncodeSet::C0Control, "%01 \"#$%&'+,/:;<=>?@[\\]^`{|}~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::Fragment, "%01%20%22#$%&'+,/:;%3C=%3E?@[\\]^%60{|}~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::Query, "%01%20%22%23$%&'+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::SpecialQuery, "%01%20%22%23$%&%27+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::Path, "%01%20%22%23$%&'+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::Userinfo,
       "%01%20%22%23$%&'+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9aZ09-._!*()"},
      {PercentEncodeSet::Component,
       "%01%20%22%23%24%25%26'%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9aZ09-._!*()"},
  };
  for (const auto& [set, expected] : cases)
    EXPECT_EQ(percentEncode(sample, set), expected);
}

TEST(PercentEncoding, DecodesValidEscapesAndKeepsTheRest) {
  const std::pair<const char*, std::string> cases[] = {
      {"a%20b", "a b"},
      {"%7b%7D", "{}"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(percentDecode(input), expected) << input;
}

} // namespace
} // namespace palmora

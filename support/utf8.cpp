#include "support/utf8.h"

namespace palmora {
namespace {

struct LeadByte {
  std::size_t length = 0; // 0: cannot start a sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xbf;
};

// The sequence length a lead byte announces and the range its second byte must fall in,
// which rules out overlong forms, surrogates and code points above U+10FFFF.
LeadByte describeLead(unsigned char b) {
  if (b >= 0xc2 && b <= 0xdf)
    return {2};
  if (b == 0xe0)
    return {3, 0xa0, 0xbf};
  if (b == 0xed)
    return {3, 0x80, 0x9f};
  if (b >= 0xe1 && b <= 0xef)
    return {3};
  if (b == 0xf0)
    return {4, 0x90, 0xbf};
  if (b >= 0xf1 && b <= 0xf3)
    return {4};
  if (b == 0xf4)
    return {4, 0x80, 0x8f};
  return {};
}

} // namespace

Utf8Sequence readUtf8Sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < 0x80)
    return {1, true};
  const LeadByte expected = describeLead(lead);
  if (expected.length == 0)
    return {1, false};
  std::size_t next = 1;
  for (; next < expected.length && next < bytes.size(); ++next) {
    const auto c = static_cast<unsigned char>(bytes[next]);
    const unsigned char low = next == 1 ? expected.secondLow : 0x80;
    const unsigned char high = next == 1 ? expected.secondHigh : 0xbf;
    if (c < low || c > high)
      break;
  }
  return {next, next == expected.length};
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence sequence = readUtf8Sequence(bytes);
    if (!sequence.valid)
      return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

} // namespace palmora

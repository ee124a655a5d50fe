#include "support/lossy_utf8.h"

namespace palmora {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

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

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const LeadByte expected = describeLead(lead);
    if (expected.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    for (std::size_t k = 1; k < expected.length && next < bytes.size(); ++k, ++next) {
      const auto c = static_cast<unsigned char>(bytes[next]);
      const unsigned char low = k == 1 ? expected.secondLow : 0x80;
      const unsigned char high = k == 1 ? expected.secondHigh : 0xbf;
      if (c < low || c > high)
        break;
    }
    if (next - i == expected.length) {
      out.append(bytes.substr(i, expected.length));
    } else {
      out += kReplacement; // the valid prefix so far is one invalid subpart
    }
    i = next;
  }
  return out;
}

} // namespace palmora

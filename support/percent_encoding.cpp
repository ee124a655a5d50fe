/*
 * Classifies bytes against the URL percent-encode sets and converts between raw bytes and "%XX"
 * escapes. inSet defines each set by calling itself for the smaller set it extends, and every
 * public function goes through it, so changing one set also changes every set built on it.
 */
#include "support/percent_encoding.h"

namespace palmora {

namespace {

bool inSet(unsigned char c, PercentEncodeSet set) {
  switch (set) {
  case PercentEncodeSet::C0Control:
    // This also covers 0x7F and every non-ASCII byte, so a UTF-8 sequence is escaped one byte at a
    // time.
    return c < 0x20 || c > 0x7E;
  case PercentEncodeSet::Fragment:
    return inSet(c, PercentEncodeSet::C0Control) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  case PercentEncodeSet::Query:
    return inSet(c, PercentEncodeSet::C0Control) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  case PercentEncodeSet::SpecialQuery:
    return inSet(c, PercentEncodeSet::Query) || c == '\'';
  case PercentEncodeSet::Path:
    return inSet(c, PercentEncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  case PercentEncodeSet::Userinfo:
    return inSet(c, PercentEncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= ']') || c == '|';
  case PercentEncodeSet::Component:
    return inSet(c, PercentEncodeSet::Userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
  }
  // Reached only for a value outside the enumerators, and such a value encodes every byte.
  return true;
}

} // namespace

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool inPercentEncodeSet(unsigned char byte, PercentEncodeSet set) {
  return inSet(byte, set);
}

void appendPercentEncoded(std::string& out, unsigned char byte, PercentEncodeSet set) {
  if (!inSet(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The high nibble comes first, so 0xE9 gives "%E9".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string percentEncode(std::string_view bytes, PercentEncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    appendPercentEncoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": for "%4" (size 2) the test 0 + 2 < 2 fails and the "%"
    // is copied as is, while "%2F" decodes to 2 * 16 + 15 = 47, which is "/".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hexDigitValue(text[i + 1]);
      int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

} // namespace palmora

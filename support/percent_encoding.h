#pragma once
// Percent-encoding and -decoding of byte strings with the encode sets that URLs use.

#include <string>
#include <string_view>

namespace palmora {

// Each set contains the one before it plus a few more bytes, except SpecialQuery,
// which extends Query, and Fragment, which extends C0Control.
enum class PercentEncodeSet {
  C0Control,    // 0x00-0x1F and every byte above 0x7E
  Fragment,     // C0Control + space " < > `
  Query,        // C0Control + space " # < >
  SpecialQuery, // Query + '
  Path,         // Query + ? ^ ` { }
  Userinfo,     // Path + / : ; = @ [ \ ] |
  Component,    // Userinfo + $ % & + ,
};

bool inPercentEncodeSet(unsigned char byte, PercentEncodeSet set);

// Appends `byte` to `out`, as "%XX" (upper-case hex) when the set contains it.
void appendPercentEncoded(std::string& out, unsigned char byte, PercentEncodeSet set);

std::string percentEncode(std::string_view bytes, PercentEncodeSet set);

// The value of an ASCII hex digit (either case), or -1.
int hexDigitValue(char c);

// Each "%" followed by two hex digits becomes that byte; any other "%" stays as is.
std::string percentDecode(std::string_view text);

} // namespace palmora

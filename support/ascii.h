#pragma once
// ASCII letter case for protocol texts (schemes, hosts, header names, extensions, sniffed
// tags): only A-Z and a-z are folded, every other byte stays as it is.

#include <algorithm>
#include <string>
#include <string_view>

namespace palmora {

constexpr char toLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), toLowerAscii);
  return out;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

} // namespace palmora
